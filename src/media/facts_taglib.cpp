// Every TagLib call for audio properties stands here. TagLib opens the file by its name's
// ending (or, failing that, by its content) through our stream.
#include "media/facts_taglib.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include "media/format_fields.h"
#include "media/taglib_stream.h"

#include <algorithm>

namespace {

// The average bit rate, kbit/s, of `bytes` of audio over the playing time.
int32_t average_kbits(uint64_t bytes, uint64_t milliseconds) {
    if (milliseconds == 0) return 0;
    uint64_t rate = (bytes * 8 + milliseconds / 2) / milliseconds;
    return rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rate);
}

// A length counted in samples, where the format states the count.
void take_samples(AudioFacts& facts, uint64_t samples) {
    if (samples != 0) facts.milliseconds = samples_to_milliseconds(samples, facts.sampling_rate);
}

// FLAC's STREAMINFO may say 0 total samples (an encoder that could not seek back): the last
// frame's number then gives the count, and the bit rate follows from the frames' bytes.
void mend_flac(int fd, uint64_t size, AudioFacts& facts, uint64_t samples) {
    if (samples != 0) {
        take_samples(facts, samples);
        return;
    }
    FlacLayout layout;
    if (!read_flac_layout(fd, size, layout)) return;
    take_samples(facts, flac_samples_by_last_frame(fd, size, layout));
    facts.bit_rate = average_kbits(size - layout.audio_start, facts.milliseconds);
}

void read_mp4(TagLib::MP4::File& file, AudioFacts& facts) {
    const auto* properties = file.audioProperties();
    facts.format = properties->codec() == TagLib::MP4::Properties::ALAC ? FORMAT_ALAC : FORMAT_AAC;
    if (facts.format == FORMAT_ALAC) {
        facts.bits_per_sample = static_cast<uint16_t>(properties->bitsPerSample());
    } else if (int channels = mp4_stream_channels(file); channels > 0) {
        facts.channels = static_cast<uint16_t>(channels);
    }
    if (uint64_t bytes = mp4_media_bytes(file))
        facts.bit_rate = average_kbits(bytes, facts.milliseconds);
}

// The format and the fields TagLib's common properties lack, by the file's type.
bool read_by_type(TagLib::File* file, int fd, uint64_t size, AudioFacts& facts) {
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        facts.format = FORMAT_FLAC;
        facts.bits_per_sample = static_cast<uint16_t>(flac->audioProperties()->bitsPerSample());
        mend_flac(fd, size, facts, flac->audioProperties()->sampleFrames());
    } else if (auto* ogg_flac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
        facts.format = FORMAT_FLAC;
        facts.bits_per_sample = static_cast<uint16_t>(ogg_flac->audioProperties()->bitsPerSample());
    } else if (dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        facts.format = FORMAT_OGG_VORBIS;
        // The last page's position counts every sample from the stream's start; TagLib takes
        // a page before it in some short streams and gives 0 s.
        uint64_t taglib_milliseconds = facts.milliseconds;
        take_samples(facts, ogg_last_granule(fd, size));
        // Without a length TagLib gives the stream's nominal rate: the average follows from
        // the size, as TagLib works it out when it has one.
        if (taglib_milliseconds == 0) facts.bit_rate = average_kbits(size, facts.milliseconds);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        // Opus always plays at 48 kHz; the rate that matters to the user is the input's.
        facts.format = FORMAT_OPUS;
        if (int input = opus->audioProperties()->inputSampleRate(); input > 0)
            facts.sampling_rate = static_cast<uint32_t>(input);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        read_mp4(*mp4, facts);
    } else if (dynamic_cast<TagLib::ASF::File*>(file)) {
        facts.format = FORMAT_WMA;
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        facts.format = FORMAT_WAV;
        facts.bits_per_sample = static_cast<uint16_t>(wav->audioProperties()->bitsPerSample());
        take_samples(facts, wav->audioProperties()->sampleFrames());
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        facts.format = FORMAT_AIFF;
        facts.bits_per_sample = static_cast<uint16_t>(aiff->audioProperties()->bitsPerSample());
        take_samples(facts, aiff->audioProperties()->sampleFrames());
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        facts.format = FORMAT_APE;
        facts.bits_per_sample = static_cast<uint16_t>(ape->audioProperties()->bitsPerSample());
        take_samples(facts, ape->audioProperties()->sampleFrames());
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        facts.format = FORMAT_WAVPACK;
        facts.bits_per_sample = static_cast<uint16_t>(wavpack->audioProperties()->bitsPerSample());
        take_samples(facts, wavpack->audioProperties()->sampleFrames());
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        facts.format = FORMAT_MUSEPACK;
        take_samples(facts, mpc->audioProperties()->sampleFrames());
    } else {
        return false;  // a type TagLib knows that is not on the list
    }
    return true;
}

}  // namespace

bool read_taglib_facts(int fd, const char* name, uint64_t size, AudioFacts& facts,
                       const FileHead* head) {
    DescriptorStream stream(fd, name, size, head);
    if (!asf_header_fits(stream)) return false;
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Accurate);
    if (ref.isNull() || !ref.audioProperties()) return false;
    const TagLib::AudioProperties* properties = ref.audioProperties();
    if (properties->sampleRate() <= 0 || properties->channels() <= 0) return false;
    facts.sampling_rate = static_cast<uint32_t>(properties->sampleRate());
    facts.channels = static_cast<uint16_t>(properties->channels());
    facts.bit_rate = properties->bitrate();
    facts.milliseconds = static_cast<uint64_t>(std::max(0, properties->lengthInMilliseconds()));
    if (read_by_type(ref.file(), fd, size, facts)) return true;
    facts = AudioFacts{};
    return false;
}
