#include "media/audio_facts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/format_fields.h"
#include "media/media_read.h"
#include "media/taglib_stream.h"
#include "support/audio_fixtures.h"

namespace {

MediaFile read_facts(const std::string& path) {
    MediaFile file;
    EXPECT_EQ(read_media_file(AT_FDCWD, path.c_str(), MEDIA_FACTS, file), 1) << path;
    EXPECT_EQ(file.facts_state, READ_DONE);
    return file;
}

std::string folder_file(const std::string& name) {
    return audio_fixture_folder() + "/" + name;
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// What each encoder wrote, against what the reader says. The tone is 66150 samples at
// 44.1 kHz: 1.5 s where the format states the samples exactly; AAC's media duration holds
// the encoder's 1024 priming samples, and WMA's header a little more.
TEST(AudioFacts, EveryFormatGivesWhatItsEncoderWrote) {
    struct Case {
        const char* name;
        AudioFormat format;
        uint16_t channels;
        uint16_t bits;
        uint64_t shortest_ms;
        uint64_t longest_ms;
        int32_t bit_rate;  // 0: checked against the file's size only
    };
    const Case cases[] = {
        {"tone.flac", FORMAT_FLAC, 2, 16, 1500, 1500, 0},
        {"tone0.flac", FORMAT_FLAC, 2, 16, 1500, 1500, 0},  // total samples 0: the last frame
        {"tone.ogg", FORMAT_OGG_VORBIS, 2, 0, 1500, 1500, 0},
        {"tone.opus", FORMAT_OPUS, 2, 0, 1500, 1500, 0},  // less the pre-skip
        {"mono.m4a", FORMAT_AAC, 1, 0, 1523, 1524, 0},    // not the sample entry's 2
        {"alac.m4a", FORMAT_ALAC, 2, 16, 1500, 1500, 0},  // not the header's 1411 kbit/s
        {"tone.wma", FORMAT_WMA, 2, 0, 1500, 1540, 0},
        {"tone.wav", FORMAT_WAV, 2, 16, 1500, 1500, 1411},
        {"stream.wav", FORMAT_WAV, 2, 16, 1500, 1500, 1411},
        {"tone.aiff", FORMAT_AIFF, 2, 16, 1500, 1500, 1411},
        {"tone.wv", FORMAT_WAVPACK, 2, 16, 1500, 1500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder_file(c.name);
        MediaFile file = read_facts(path);
        const AudioFacts& facts = file.facts;
        EXPECT_EQ(facts.format, c.format);
        EXPECT_EQ(facts.sampling_rate, 44100u);  // Opus: the input's rate, not 48 kHz
        EXPECT_EQ(facts.channels, c.channels);
        EXPECT_EQ(facts.bits_per_sample, c.bits);
        EXPECT_GE(facts.milliseconds, c.shortest_ms);
        EXPECT_LE(facts.milliseconds, c.longest_ms);
        if (c.bit_rate != 0) {
            EXPECT_EQ(facts.bit_rate, c.bit_rate);
        } else if (facts.milliseconds != 0) {  // a file read as none fails above
            // The average over the playing time: never more than the whole file's.
            int64_t whole = static_cast<int64_t>(file.stamp.size * 8 / facts.milliseconds);
            EXPECT_GT(facts.bit_rate, whole / 2);
            EXPECT_LE(facts.bit_rate, whole + 1);
        }
    }
}

// Cut, emptied or lying files of every container give an answer or none, never a crash, a
// hang or a made-up MPEG reading; with the name of another format the MPEG reader is not
// asked.
TEST(AudioFacts, DamagedFilesGiveAnAnswerOrNone) {
    std::string scratch = audio_fixture_folder() + "/damaged";
    mkdir(scratch.c_str(), 0755);
    struct Source {
        const char* name;
        const char* ending;
    };
    const Source sources[] = {
        {"tone.flac", ".flac"}, {"tone.ogg", ".ogg"},   {"tone.opus", ".opus"},
        {"mono.m4a", ".m4a"},   {"alac.m4a", ".m4a"},   {"tone.wma", ".wma"},
        {"tone.wav", ".wav"},   {"tone.aiff", ".aiff"}, {"tone.wv", ".wv"}};
    for (const Source& source : sources) {
        std::string whole = read_bytes(folder_file(source.name));
        ASSERT_GT(whole.size(), 200u);
        std::vector<std::pair<std::string, std::string>> variants = {
            {"empty", ""},
            {"head", whole.substr(0, 40)},
            {"half", whole.substr(0, whole.size() / 2)},
            {"sizes lie", whole},
            {"middle broken", whole},
        };
        // Every 32-bit field near the start says the most it can: chunk, atom and page sizes.
        for (size_t at = 4; at + 4 < 120; at += 8)
            variants[3].second.replace(at, 4, "\xff\xff\xff\x7f");
        for (size_t at = whole.size() / 2; at < whole.size() / 2 + 64; ++at)
            variants[4].second[at] = static_cast<char>(~variants[4].second[at]);
        for (const auto& [why, bytes] : variants) {
            SCOPED_TRACE(std::string(source.name) + ": " + why);
            std::string path = scratch + "/file" + source.ending;
            write_bytes(path, bytes);
            MediaFile file = read_facts(path);
            if (file.facts.format == FORMAT_NONE) continue;
            EXPECT_NE(file.facts.format, FORMAT_MPEG);
            EXPECT_GT(file.facts.sampling_rate, 0u);
            EXPECT_GT(file.facts.channels, 0u);
        }
    }
}

// A WMA header whose sizes or counts say more than it holds is not handed to TagLib (which
// walks a lying count to its end, for tenths of a second); the encoder's own header passes,
// and so does a file that is no ASF file.
TEST(AudioFacts, AsfHeaderThatSaysMoreThanItHoldsIsRefused) {
    const std::string whole = read_bytes(folder_file("tone.wma"));
    const size_t described = whole.find(
        std::string("\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16));
    const size_t extension = whole.find(
        std::string("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16));
    ASSERT_NE(described, std::string::npos);
    ASSERT_NE(extension, std::string::npos);
    struct Case {
        const char* why;
        size_t offset;
        std::string bytes;  // written over the file's own at `offset`
        bool fits;
    };
    const Case cases[] = {
        {"as the encoder wrote it", 0, "", true},
        {"more objects than the header holds", 24, std::string("\xff\xff\xff\x7f", 4), false},
        {"a header longer than the file", 16, std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8),
         false},
        {"more attributes than their object holds", described + 24, "\xff\xff", false},
        {"an attribute name past its object", described + 26, "\xff\xff", false},
        {"an extension whose objects overrun it", extension + 24 + 18, "\xff\xff\xff\x00", false},
    };
    std::string path = audio_fixture_folder() + "/header.wma";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string bytes = whole;
        bytes.replace(c.offset, c.bytes.size(), c.bytes);
        write_bytes(path, bytes);
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        DescriptorStream stream(fd, path.c_str(), bytes.size());
        EXPECT_EQ(asf_header_fits(stream), c.fits);
        EXPECT_EQ(stream.tell(), 0);
        close(fd);
    }
    int fd = open(folder_file("tone.flac").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    DescriptorStream flac(fd, "tone.flac", read_bytes(folder_file("tone.flac")).size());
    EXPECT_TRUE(asf_header_fits(flac));
    close(fd);
}
