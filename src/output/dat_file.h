// The .dat list file and its two dialogs.
//
// The file is little-endian: a signed 32-bit track count, then one record per track in list
// order: a 16-bit title length, the title's bytes, a 16-bit artist length, the artist's bytes.
// There is no header, terminator or checksum. Lengths are read as signed 16-bit values.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

struct OutputFile;

inline constexpr size_t DAT_TEXT_LIMIT = 32767;

void run_write_dat_dialog();
void run_read_dat_dialog();

// Writes the count and every track of the list, from app.track_head along `next`. Returns 1,
// or 0 when a text is too long for its length field (nothing sensible can be written then).
int write_dat_records(OutputFile& out);
// Writes the list into the file at `path` through a temporary file. Returns 1 or 0.
int write_dat_file(const std::string& path);

// Receives one complete record; the texts stay valid only during the call.
using DatRecordSink = void (*)(std::string_view title, std::string_view artist, void* context);

// Reads the count and hands each complete record to `sink`. Reads only what the file holds
// and takes memory only for bytes actually read. Returns 1 when the file held the records its
// count promised (a count of 0 or below promises none); 0 when it is damaged: it ends early,
// inside the count or a record, or a record has a negative length. The complete records before
// the damage have been handed on by then.
int read_dat_records(std::FILE* file, DatRecordSink sink, void* context);

// Opens a list file for reading: only a regular file is one. nullptr when it cannot be opened
// (errno says why) or is no regular file (errno is then 0).
std::FILE* open_dat_for_reading(const std::string& path);
// What F6 does with an opened list file: every complete record into the list through
// add_track, then the list packed. Returns 1, or 0 when the file is damaged (the complete
// records before the damage are in the list).
int merge_dat_records(std::FILE* file);
