// Which reader reads a file's audio facts: our MPEG reader for MPEG audio (and for any file
// whose name says no other format), TagLib for the rest.
#include "media/audio_facts.h"

#include <cstring>

#include "media/audio_endings.h"
#include "media/facts_taglib.h"
#include "media/format_fields.h"

namespace {

constexpr const char* FORMAT_NAMES[AUDIO_FORMAT_COUNT] = {
    "",    "MPEG", "FLAC", "Ogg Vorbis", "Opus",    "AAC",      "ALAC",
    "WMA", "WAV",  "AIFF", "APE",        "WavPack", "Musepack",
};

bool read_mpeg_facts(int fd, uint64_t size, AudioFacts& facts, const FileHead* head) {
    if (!read_mpeg_audio(facts.mpeg, fd, size, head)) return false;
    facts.format = FORMAT_MPEG;
    facts.bit_rate = facts.mpeg.bit_rate;
    facts.sampling_rate = facts.mpeg.sampling_rate;
    facts.channels = std::strcmp(facts.mpeg.channel_mode, "Single Channel") == 0 ? 1 : 2;
    facts.milliseconds = facts.mpeg.milliseconds;
    return true;
}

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

ReadState read_audio_facts(int fd, const char* name, uint64_t size, AudioFacts& facts,
                           const FileHead* head) {
    AudioFormat by_name = FORMAT_NONE;
    audio_ending_length(name, &by_name);
    if (by_name == FORMAT_MPEG || by_name == FORMAT_NONE) {
        // A file of no listed format may still be MPEG audio, as F7 has always read it; else
        // TagLib may know it by its content.
        if (!read_mpeg_facts(fd, size, facts, head) && by_name == FORMAT_NONE) {
            facts = AudioFacts{};
            if (!read_taglib_facts(fd, name, size, facts, head)) facts = AudioFacts{};
        }
        return READ_DONE;
    }
    WavLayout wav;
    bool is_wav = by_name == FORMAT_WAV && read_wav_layout(fd, size, wav);
    if (is_wav && is_mpeg_wav(wav)) {
        if (!read_mpeg_facts(fd, size, facts, head)) facts = AudioFacts{};
        return READ_DONE;
    }
    if (read_taglib_facts(fd, name, size, facts, head)) return READ_DONE;
    facts = AudioFacts{};
    if (is_wav && !wav_facts(wav, facts)) facts = AudioFacts{};
    return READ_DONE;
}
