// The name endings of the audio formats a scan may list, and the format each one stands for.
#pragma once

#include <cstddef>
#include <string_view>

#include "media/media_file.h"

// The ending of `name` that names an audio format (".mp3", ".flac" ... in any letter case, the
// ending alone included), as its length in bytes; 0 when the name has none. `format` gets the
// format the ending stands for (FORMAT_MPEG for .mp3 and .mp2; .ogg and .oga give
// FORMAT_OGG_VORBIS, .m4a and .m4b FORMAT_AAC, as the stream decides between them).
size_t audio_ending_length(std::string_view name, AudioFormat* format = nullptr);
