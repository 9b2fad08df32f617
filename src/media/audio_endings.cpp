/*
 * Finds a name's audio format by comparing its last bytes with a table, without opening the file.
 * The first match gives both the length and the format.
 */
#include "media/audio_endings.h"

namespace {

struct Ending {
    std::string_view text;  // lower case
    AudioFormat format;
};

// Each text begins with its only dot, so none is the end of another and their order does not
// matter.
constexpr Ending ENDINGS[] = {
    {".mp3", FORMAT_MPEG},       {".mp2", FORMAT_MPEG},       {".flac", FORMAT_FLAC},
    {".ogg", FORMAT_OGG_VORBIS}, {".oga", FORMAT_OGG_VORBIS}, {".opus", FORMAT_OPUS},
    {".m4a", FORMAT_AAC},        {".m4b", FORMAT_AAC},        {".wma", FORMAT_WMA},
    {".wav", FORMAT_WAV},        {".aif", FORMAT_AIFF},       {".aiff", FORMAT_AIFF},
    {".ape", FORMAT_APE},        {".wv", FORMAT_WAVPACK},     {".mpc", FORMAT_MUSEPACK},
};

// Whether `name` ends in `lower` in any ASCII letter case.
bool ends_with_folded(std::string_view name, std::string_view lower) {
    // Keeps the subtraction below from wrapping.
    if (name.size() < lower.size()) return false;
    std::string_view end = name.substr(name.size() - lower.size());
    for (size_t i = 0; i < lower.size(); ++i) {
        char byte = end[i];
        // Only capitals are folded: without the range check, byte 0x0E would become 0x2E, a dot.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte | 0x20);
        if (byte != lower[i]) return false;
    }
    return true;
}

}  // namespace

size_t audio_ending_length(std::string_view name, AudioFormat* format) {
    for (const Ending& ending : ENDINGS) {
        if (!ends_with_folded(name, ending.text)) continue;
        if (format) *format = ending.format;
        return ending.text.size();
    }
    if (format) *format = FORMAT_NONE;
    return 0;
}
