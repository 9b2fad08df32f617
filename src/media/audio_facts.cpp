#include "media/audio_facts.h"

#include <cstring>

namespace {

constexpr const char* FORMAT_NAMES[AUDIO_FORMAT_COUNT] = {
    "",    "MPEG", "FLAC", "Ogg Vorbis", "Opus",    "AAC",      "ALAC",
    "WMA", "WAV",  "AIFF", "APE",        "WavPack", "Musepack",
};

}  // namespace

const char* audio_format_name(AudioFormat format) {
    return format < AUDIO_FORMAT_COUNT ? FORMAT_NAMES[format] : "";
}

bool is_lossless(AudioFormat format) {
    switch (format) {
        case FORMAT_FLAC:
        case FORMAT_ALAC:
        case FORMAT_WAV:
        case FORMAT_AIFF:
        case FORMAT_APE:
        case FORMAT_WAVPACK:
            return true;
        default:
            return false;
    }
}

ReadState read_audio_facts(int fd, const char*, uint64_t size, AudioFacts& facts) {
    if (!read_mpeg_audio(facts.mpeg, fd, size)) return READ_DONE;
    facts.format = FORMAT_MPEG;
    facts.bit_rate = facts.mpeg.bit_rate;
    facts.sampling_rate = facts.mpeg.sampling_rate;
    facts.channels = std::strcmp(facts.mpeg.channel_mode, "Single Channel") == 0 ? 1 : 2;
    facts.milliseconds = facts.mpeg.milliseconds;
    return READ_DONE;
}
