// A cache row's record in one byte string: everything a MediaFile holds but its stamp, which
// the row keeps in columns of its own. One column to bind and to read in place of some
// thirty makes both loading the rows of a scan and writing them cheap.
#pragma once

#include <string>
#include <string_view>

#include "media/media_file.h"

// Appends the record of `file` (its states, tags and facts) to `bytes`.
void encode_cache_record(const MediaFile& file, std::string& bytes);

// Reads a record back into `file` (its stamp untouched). False when the bytes are not one
// whole record as encode_cache_record writes it (cut short, left over, a value out of its
// field's range): a row no Melodex writes.
bool decode_cache_record(std::string_view bytes, MediaFile& file);
// Reads only the states and the tags of a record decode_cache_record took: all a scan by
// tags needs of a file served by its row.
void decode_cache_record_tags(std::string_view bytes, MediaFile& file);
// The same as views into the bytes; false when the tags were not read.
bool cache_record_tags(std::string_view bytes, std::string_view& title, std::string_view& artist);
