// What one audio file gave: its title and artist tags and its audio facts. The scan, F7,
// `melodex info`, `melodex dups` and the file cache all pass this one record.
#pragma once

#include <cstdint>
#include <string>

#include "media/mpeg_header.h"

// A file's format, by its name's ending and, for MP4, by its stream.
enum AudioFormat : uint8_t {
    FORMAT_NONE = 0,  // no audio found (or not read)
    FORMAT_MPEG,
    FORMAT_FLAC,
    FORMAT_OGG_VORBIS,
    FORMAT_OPUS,
    FORMAT_AAC,
    FORMAT_ALAC,
    FORMAT_WMA,
    FORMAT_WAV,
    FORMAT_AIFF,
    FORMAT_APE,
    FORMAT_WAVPACK,
    FORMAT_MUSEPACK,
    AUDIO_FORMAT_COUNT,
};

// How far a part of the record was read.
enum ReadState : uint8_t {
    NOT_READ = 0,     // nobody asked yet
    READ_DONE = 1,    // read: the fields say what the file holds (maybe nothing)
    READ_FAILED = 2,  // the file could not be opened or read; `error` says why
};

// The file as fstatat saw it when it was read: the cache trusts a row only while every one
// of these is unchanged.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;  // modification time, nanoseconds since the epoch
    int64_t changed_ns = 0;   // status change time, nanoseconds since the epoch
};

// The title and artist the tags give, by the tag rules: trimmed, several values joined with
// "; ", empty where the tags have none.
struct FileTags {
    std::string title;
    std::string artist;
};

// The audio facts F7, `melodex info` and `melodex dups` show.
struct AudioFacts {
    AudioFormat format = FORMAT_NONE;
    int32_t bit_rate = 0;        // kbit/s, the average over the playing time
    uint32_t sampling_rate = 0;  // Hz
    uint16_t channels = 0;
    uint16_t bits_per_sample = 0;  // 0 where the format has none
    uint64_t milliseconds = 0;     // the playing time
    MpegInfo mpeg;                 // the whole reading of our MPEG reader, for FORMAT_MPEG
};

struct MediaFile {
    FileStamp stamp;
    ReadState tags_state = NOT_READ;
    FileTags tags;
    ReadState facts_state = NOT_READ;
    AudioFacts facts;
    int error = 0;  // errno of a READ_FAILED part
};

// The format's name as F7 and the command line show it ("FLAC", "Ogg Vorbis", "MPEG" ...).
const char* audio_format_name(AudioFormat format);
// Whether the format keeps every sample (FLAC, ALAC, WAV, AIFF, APE, WavPack).
bool is_lossless(AudioFormat format);
