/*
 * Builds MPEG audio streams byte by byte, or opens prepared sound files, and checks what the
 * header reader reports about them. The small builders return byte vectors that are joined with
 * `+`; `read_bytes` puts the result in a temporary file and hands its descriptor to
 * `read_mpeg_header`, which fills an `MpegInfo` for the expectations. Most of the tests are tables
 * whose rows run through one loop under `SCOPED_TRACE`, so a failure names its row. The expected
 * frame counts, times and byte totals are worked out from the frame lengths of the few headers
 * used throughout, so a change to one of those headers changes the expectations in many tables.
 */
#include "media/mpeg_header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/mpeg_dialog.h"
#include "support/screen_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the left side by value, so a chain of `+` keeps appending to one temporary vector and the
// named constants it starts from stay unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The parentheses select the count-and-value constructor; braces would be taken as a list of two
// elements.
Bytes zeros(size_t count) {
    return Bytes(count, 0);
}

// A file holding `bytes`, padded with zeros to `length` when that is longer.
struct TempFile {
    std::string path;
    int fd = -1;
    // Failures are recorded with ADD_FAILURE, which does not leave the constructor, so the object
    // is still completed and its destructor still runs. A `length` no greater than the number of
    // bytes leaves the file at its natural size; it never shortens it.
    explicit TempFile(const Bytes& bytes, uint64_t length = 0) {
        char name[] = "/tmp/melodex_mpeg_XXXXXX";
        // mkstemp writes the unique name over the X characters, so `name` has to be a writable
        // array and `path` can be taken from it only afterwards.
        fd = mkstemp(name);
        path = name;
        // An empty vector skips the write and leaves an empty file, a case the tests need. The
        // write leaves the descriptor positioned behind the data and nothing rewinds it, so the
        // reader under test cannot rely on the current file position.
        if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            ADD_FAILURE() << "cannot write " << path;
        // ftruncate extends the file without writing, so even hundreds of megabytes of zeros are
        // made at once.
        if (length > bytes.size() && ftruncate(fd, off_t(length)) != 0)
            ADD_FAILURE() << "cannot extend " << path;
    }
    // The object owns both the descriptor and the name in /tmp; they go together when it leaves
    // scope.
    ~TempFile() {
        close(fd);
        unlink(path.c_str());
    }
};

// The file is gone when this returns, so `info` is all that is left of the reading. The return
// value is the reader's: the tests expect 1 for audio found and 0 for none.
int read_bytes(const Bytes& bytes, MpegInfo& info, uint64_t length = 0) {
    TempFile file(bytes, length);
    return read_mpeg_header(info, file.fd);
}

// The ID3v2.3 tag header for a body of `size` bytes.
Bytes id3v2_header(uint32_t size) {
    // The size is spread over four bytes of seven bits each, the top bit always clear, so no size
    // byte can look like the 0xFF of a sync. It counts the body without these ten bytes: 832
    // becomes 0, 0, 6, 64, since 6 * 128 + 64 = 832. Sizes must stay below 2^28.
    return {'I',
            'D',
            '3',
            3,
            0,
            0,
            uint8_t(size >> 21 & 0x7F),
            uint8_t(size >> 14 & 0x7F),
            uint8_t(size >> 7 & 0x7F),
            uint8_t(size & 0x7F)};
}

// The frame length is 144 * bit rate / sampling rate, rounded down: 144 * 128000 / 44100 = 417.9,
// so 417. The same sum gives 208 for 64 kbit/s.
const Bytes HEADER_128K = {0xFF, 0xFB, 0x90, 0x64};  // MPEG-1 L3 128 kbit/s 44.1 kHz, 417 bytes
const Bytes HEADER_64K = {0xFF, 0xFB, 0x50, 0x64};   // MPEG-1 L3 64 kbit/s 44.1 kHz, 208 bytes
// A free-format header carries no bit rate, so the frame length has to come from the distance to
// the next matching header.
const Bytes FREE = {0xFF, 0xFB, 0x00, 0x64};         // MPEG-1 L3 free format 44.1 kHz

// `result` has no default, so a row for rejected input can be written as `{0}` and leave the rest
// alone.
struct Expected {
    int result;
    // MPEG-2.5 is reported as 3, not as a fraction; 1 and 2 are the versions of those numbers.
    int version = 0;
    int layer = 0;
    int bit_rate = 0;
    uint32_t sampling_rate = 0;
    uint32_t frame_length = 0;
    // Offset in the file, so tags or junk in front count: a ten-byte ID3v2 header with an
    // eight-byte body puts the first frame at 18.
    uint64_t first_frame = 0;
    uint32_t frame_count = 0;
    const char* playing_time = "";
};

struct SyntheticCase {
    const char* name;
    Bytes bytes;
    uint64_t length;  // the file is padded with zeros to this length
    Expected want;
};

// In the free-format row the false header lies 50 bytes in, but none follows at 100, while headers
// at 0, 300 and 600 agree: 300 bytes per frame, and 300 * 44100 / 144 gives 91.9, reported as 92
// kbit/s. In the confirmed-candidate row the first header would need another at 417, where there
// are zeros; the one at 104 is followed by its like at 104 + 208 = 312, so it wins.
TEST(MpegHeaderReader, DecodesSyntheticByteStrings) {
    // For the lone header, time is bytes * 8 / bit rate, not frames * 1152 / sampling rate.
    // 9,600,000 bytes at 128 kbit/s are exactly 600 seconds, "10:00", whereas the 23021 whole
    // frames would come to 601 seconds. The frame count is still length / frame length, rounded
    // down, with a minimum of one for a header whose frame is cut short.
    const std::vector<SyntheticCase> cases = {
        // One header and nothing that follows it: timed from the audio's length. A header
        // whose frame the end of the file cuts short is one frame.
        {"lone header in 4,000,000 bytes",
         HEADER_128K,
         4000000,
         {1, 1, 3, 128, 44100, 417, 0, 9592, "4:10"}},
        {"search resumes after a byte without the sync bits",
         {0x00, 0xFF, 0x12, 0xFF, 0xFB, 0x90, 0x64},
         0,
         {1, 1, 3, 128, 44100, 417, 3, 1, "0:00"}},
        {"reserved layer is passed over for the header after it",
         {0xFF, 0xF9, 0xFF, 0xFB, 0x90, 0x64},
         0,
         {1, 1, 3, 128, 44100, 417, 2, 1, "0:00"}},
        {"FF FF is a Layer I sync",
         {0xFF, 0xFF, 0x90, 0x64},
         0,
         {1, 1, 1, 288, 44100, 312, 0, 1, "0:00"}},
        {"version bits 00 are MPEG-2.5",
         {0xFF, 0xE3, 0x90, 0x64},
         0,
         {1, 3, 3, 80, 11025, 522, 0, 1, "0:00"}},
        {"MPEG-2.5 without CRC",
         {0xFF, 0xE2, 0x90, 0x64},
         0,
         {1, 3, 3, 80, 11025, 522, 0, 1, "0:00"}},
        {"free format without a second header takes index 1",
         {0xFF, 0xFB, 0x00, 0x64},
         0,
         {1, 1, 3, 32, 44100, 104, 0, 1, "0:00"}},
        {"free format is measured to the next frame, past a false sync in the first",
         FREE + zeros(46) + FREE + zeros(246) + FREE + zeros(296) + FREE + zeros(296),
         0,
         {1, 1, 3, 92, 44100, 300, 0, 3, "0:00"}},
        {"Layer I slots are four bytes",
         {0xFF, 0xFF, 0xC0, 0x00},
         0,
         {1, 1, 1, 384, 44100, 416, 0, 1, "0:00"}},
        {"MPEG-2 Layer III frames are 72 slots per kbit",
         {0xFF, 0xF3, 0x90, 0x64},
         0,
         {1, 2, 3, 80, 22050, 261, 0, 1, "0:00"}},
        {"65 seconds", HEADER_128K, 1040000, {1, 1, 3, 128, 44100, 417, 0, 2494, "1:05"}},
        {"600 seconds", HEADER_128K, 9600000, {1, 1, 3, 128, 44100, 417, 0, 23021, "10:00"}},
        {"a 0xFF in an ID3v2 tag is never taken",
         id3v2_header(8) + HEADER_128K + HEADER_128K + HEADER_64K,
         2000,
         {1, 1, 3, 64, 44100, 208, 18, 9, "0:00"}},
        {"the confirmed candidate wins over an earlier one",
         HEADER_128K + zeros(100) + HEADER_64K + zeros(204) + HEADER_64K + zeros(204),
         0,
         {1, 1, 3, 64, 44100, 208, 104, 2, "0:00"}},
        {"version bits 01 are reserved", {0xFF, 0xEB, 0x90, 0x64}, 4000, {0}},
        {"layer bits 00 are reserved", {0xFF, 0xF9, 0x90, 0x64}, 4000, {0}},
        {"bit-rate index 15 is reserved", {0xFF, 0xFB, 0xF0, 0x64}, 4000, {0}},
        {"sampling bits 11 are reserved", {0xFF, 0xFB, 0x9C, 0x64}, 4000, {0}},
        {"emphasis bits 10 are reserved", {0xFF, 0xFB, 0x90, 0x66}, 4000, {0}},
        {"file ends after FF FB", {0xFF, 0xFB}, 0, {0}},
        {"empty file", {}, 0, {0}},
        {"text only", {'n', 'o', ' ', 'a', 'u', 'd', 'i', 'o', '\n'}, 0, {0}},
        {"an ID3v2 tag and nothing after it", id3v2_header(8) + HEADER_128K + HEADER_128K, 0, {0}},
    };
    for (const SyntheticCase& c : cases) {
        SCOPED_TRACE(c.name);
        MpegInfo info;
        // The fatal form ends the whole test, because the fields checked below mean nothing when
        // the result is wrong.
        ASSERT_EQ(read_bytes(c.bytes, info, c.length), c.want.result);
        // For rejected input the fields of `info` are left unchecked; the result is all these rows
        // promise.
        if (c.want.result == 0) continue;
        EXPECT_EQ(info.version, c.want.version);
        EXPECT_EQ(info.layer, c.want.layer);
        EXPECT_EQ(info.bit_rate, c.want.bit_rate);
        EXPECT_EQ(info.sampling_rate, c.want.sampling_rate);
        EXPECT_EQ(info.frame_length, c.want.frame_length);
        EXPECT_EQ(info.first_frame, c.want.first_frame);
        EXPECT_EQ(info.frame_count, c.want.frame_count);
        EXPECT_EQ(info.playing_time, c.want.playing_time);
        // No accepted row here mixes bit rates, so the table needs no column for this.
        EXPECT_EQ(info.vbr, 0);
    }
}

TEST(MpegHeaderReader, DecodesTheFlagsAndTextsOfTheLoneHeader) {
    MpegInfo info;
    // One `info` serves all four readings of this test, so each later reading must overwrite the
    // texts and flags left by the one before.
    ASSERT_EQ(read_bytes(HEADER_128K, info, 4000000), 1);
    // The texts are C strings: EXPECT_STREQ compares the characters, where EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(info.channel_mode, "Joint Stereo");
    EXPECT_EQ(info.copyright, 0);
    EXPECT_EQ(info.original, 1);
    EXPECT_STREQ(info.emphasis, "None");

    // Padding, dual channel, copyright, a copy, CCIT J.17.
    ASSERT_EQ(read_bytes({0xFF, 0xFB, 0x92, 0x8B}, info, 4000), 1);
    EXPECT_EQ(info.frame_length, 418u);  // one slot of padding
    EXPECT_STREQ(info.channel_mode, "Dual Channel");
    EXPECT_EQ(info.copyright, 1);
    EXPECT_EQ(info.original, 0);
    EXPECT_STREQ(info.emphasis, "CCIT J.17");

    ASSERT_EQ(read_bytes({0xFF, 0xFB, 0x90, 0xC1}, info, 4000), 1);
    EXPECT_STREQ(info.channel_mode, "Single Channel");
    EXPECT_STREQ(info.emphasis, "50/15 ms");
    ASSERT_EQ(read_bytes({0xFF, 0xFB, 0x90, 0x00}, info, 4000), 1);
    EXPECT_STREQ(info.channel_mode, "Stereo");
}

// From 256 MiB on, the length in bits reaches 2^31 and no longer fits a signed 32-bit integer, so
// the time needs wider arithmetic.
TEST(MpegHeaderReader, TimesAFileOfMoreThan256MiBWithoutOverflow) {
    // Sparse: 300,000,000 bytes take no room on disk.
    MpegInfo info;
    // 300,000,000 * 8 / 128000 = 18750 seconds, which is 312 minutes and 30 seconds. Minutes are
    // not carried into hours.
    ASSERT_EQ(read_bytes(HEADER_128K, info, 300000000), 1);
    EXPECT_EQ(info.frame_count, 300000000u / 417);
    EXPECT_EQ(info.playing_time, "312:30");
}

TEST(MpegHeaderReader, ReadsOnlyRegularFiles) {
    MpegInfo info;
    // A directory can be opened for reading, so it is the reader that has to turn it down, not
    // open.
    int folder = open("/tmp", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(read_mpeg_header(info, folder), 0);
    close(folder);
    // This device delivers zeros without end, so a reader looking for the end of the data would
    // not find it.
    int device = open("/dev/zero", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(read_mpeg_header(info, device), 0);
    close(device);
    // A FIFO with no writer: reading it would wait for ever.
    std::string fifo = "/tmp/melodex_mpeg_fifo_" + std::to_string(getpid());
    // The process id in the name keeps test processes running side by side apart. The assertion
    // stops the test if the FIFO cannot be made, before anything tries to open it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Without O_NONBLOCK this open would itself wait for a writer, before the reader is even
    // called.
    int pipe_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(read_mpeg_header(info, pipe_end), 0);
    close(pipe_end);
    unlink(fifo.c_str());
}

// Calls `read_mpeg_audio` directly, since it takes the length as an argument and can be told one
// that the file does not have.
TEST(MpegHeaderReader, ReadsAFileShorterThanItsLengthSaysWithoutHanging) {
    // As when the file shrinks after its length was taken: the reads come back short.
    std::string path = test_data_path("mpeg/vbr_plain.mp3");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    MpegInfo info;
    // The claimed 100,000,000 bytes are far more than a fixture of one second holds. The result
    // must still be 1, from the frames that are really there.
    EXPECT_EQ(read_mpeg_audio(info, fd, 100000000), 1);
    EXPECT_EQ(info.first_frame, 0u);
    // The given length is binding the other way too: at 0 nothing is found, although the same
    // descriptor has just yielded frames.
    EXPECT_EQ(read_mpeg_audio(info, fd, 0), 0);
    close(fd);
}

// The argument is in whole seconds. Seconds take two digits, minutes as many as they need: 359999
// = 5999 * 60 + 59.
TEST(MpegHeaderReader, FormatsPlayingTimes) {
    EXPECT_EQ(format_playing_time(0), "0:00");
    EXPECT_EQ(format_playing_time(65), "1:05");
    EXPECT_EQ(format_playing_time(600), "10:00");
    EXPECT_EQ(format_playing_time(359999), "5999:59");
}

// The rate in hertz is divided by 1000 and written with as many decimals as it needs, up to three
// here, without trailing zeros or a bare point.
TEST(MpegInfoTexts, SamplingRateAgreesWithItsUnit) {
    EXPECT_EQ(sampling_rate_text(44100), "44.1kHz");
    EXPECT_EQ(sampling_rate_text(48000), "48kHz");
    EXPECT_EQ(sampling_rate_text(22050), "22.05kHz");
    EXPECT_EQ(sampling_rate_text(11025), "11.025kHz");
    EXPECT_EQ(sampling_rate_text(8000), "8kHz");
}

// The fixtures made by tests/data/mpeg/make_fixtures.sh, each from one second of sound.
struct FixtureCase {
    const char* file;
    int version;
    int layer;
    // In kbit/s. For a file of variable bit rate it is the average: `vbr_xing.mp3` has 6920 bytes
    // of sound frames in 1.045 seconds, which gives 53.
    int bit_rate;
    uint8_t vbr;
    uint32_t sampling_rate;
    const char* channel_mode;
    uint8_t copyright;
    uint8_t original;
    const char* emphasis;
    uint32_t frame_count;
    const char* playing_time;
    uint64_t first_frame;
    // Needed because these samples lengthen the stream without belonging to the input second; it
    // is 0 for the Layer II rows.
    uint64_t encoder_delay;  // samples the encoder puts in front of the sound
};

constexpr uint64_t LAME_DELAY = 1105;

TEST(MpegHeaderReader, ReadsRealFiles) {
    const FixtureCase cases[] = {
        {"cbr_info.mp3", 1, 3, 64, 0, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"cbr_plain.mp3", 1, 3, 64, 0, 44100, "Joint Stereo", 1, 0, "50/15 ms", 40, "0:01", 0,
         LAME_DELAY},
        {"vbr_xing.mp3", 1, 3, 53, 1, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"vbr_vbri.mp3", 1, 3, 53, 1, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"vbr_plain.mp3", 1, 3, 53, 1, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"mpeg2_mono_vbr.mp3", 2, 3, 27, 1, 22050, "Single Channel", 0, 1, "None", 41, "0:01", 0,
         LAME_DELAY},
        {"mpeg25.mp3", 3, 3, 16, 0, 8000, "Single Channel", 0, 1, "None", 16, "0:01", 0,
         LAME_DELAY},
        {"layer2_mpeg1.mp2", 1, 2, 64, 0, 48000, "Single Channel", 0, 1, "None", 42, "0:01", 0, 0},
        {"layer2_mpeg2.mp2", 2, 2, 32, 0, 22050, "Single Channel", 0, 1, "None", 20, "0:01", 0, 0},
        {"id3v2_cover.mp3", 1, 3, 64, 0, 44100, "Joint Stereo", 1, 0, "50/15 ms", 40, "0:01", 2853,
         LAME_DELAY},
        {"two_id3v2.mp3", 1, 3, 53, 1, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 1342,
         LAME_DELAY},
        {"ape_id3v1.mp3", 1, 3, 53, 1, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"junk_sync.mp3", 1, 3, 64, 0, 44100, "Joint Stereo", 1, 0, "50/15 ms", 40, "0:01", 180,
         LAME_DELAY},
        {"free_format.mp3", 1, 3, 72, 0, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 0,
         LAME_DELAY},
        {"riff_wave.wav", 1, 3, 64, 0, 44100, "Joint Stereo", 0, 1, "None", 40, "0:01", 104,
         LAME_DELAY},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = test_data_path(std::string("mpeg/") + c.file);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        MpegInfo info;
        int result = read_mpeg_header(info, fd);
        // Closed before the assertion, so a failed reading does not leave the descriptor open.
        close(fd);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.layer, c.layer);
        EXPECT_EQ(info.bit_rate, c.bit_rate);
        EXPECT_EQ(info.vbr, c.vbr);
        EXPECT_EQ(info.sampling_rate, c.sampling_rate);
        EXPECT_STREQ(info.channel_mode, c.channel_mode);
        EXPECT_EQ(info.copyright, c.copyright);
        EXPECT_EQ(info.original, c.original);
        EXPECT_STREQ(info.emphasis, c.emphasis);
        EXPECT_EQ(info.frame_count, c.frame_count);
        EXPECT_EQ(info.playing_time, c.playing_time);
        EXPECT_EQ(info.first_frame, c.first_frame);
        // The frames hold the second of sound and the encoder's delay, padded to whole
        // frames: the time is the input's within one frame once the delay is taken off.
        uint64_t per_frame = info.layer == 1                        ? 384
                             : info.layer == 3 && info.version != 1 ? 576
                                                                    : 1152;
        // For 40 frames of 1152 samples this is 46080. The sound needs 44100 + 1105 = 45205, so 40
        // frames are enough and 39, with 44928, would not be.
        uint64_t samples = uint64_t(info.frame_count) * per_frame;
        uint64_t sound = c.sampling_rate + c.encoder_delay;
        EXPECT_GE(samples, sound);
        // Together with the lower bound this admits exactly one frame count, so a single frame
        // lost or counted twice fails.
        EXPECT_LT(samples, sound + per_frame);
        // Whole milliseconds, rounded down: 46080 * 1000 / 44100 = 1044.
        EXPECT_EQ(info.milliseconds, samples * 1000 / c.sampling_rate);
    }
}

// What the damaged fixtures really hold, from how make_fixtures.sh made them (the frame counts
// cross-checked with ffprobe, MediaInfo and mp3info where they agree): each reads like the
// clean file it was made from, with its true frames and bytes of audio.
struct DamageCase {
    const char* file;
    const char* base;
    uint32_t frames;        // audio frames, without those holding a Xing or Info header
    // Tags, padding and noise are left out. The joined files are three times their base: 3 * 8567
    // bytes, each part holding a 208-byte Info frame.
    uint64_t audio_bytes;   // the bytes of all frames, from the first frame on
    uint64_t header_bytes;  // of those, the bytes of frames holding a Xing or Info header
};

TEST(MpegHeaderReader, ReadsDamagedJoinedCutAndOddlyTaggedFiles) {
    const DamageCase cases[] = {
        {"joined_cbr.mp3", "cbr_info.mp3", 120, 3 * 8567, 3 * 208},
        {"joined_vbr.mp3", "vbr_xing.mp3", 120, 3 * 7337, 3 * 417},
        {"cut_vbr.mp3", "vbr_xing.mp3", 93, 12404, 417},
        {"tail_tags.mp3", "vbr_xing.mp3", 40, 7337, 417},
        {"lyrics3v1.mp3", "vbr_xing.mp3", 40, 7337, 417},
        {"zero_padding.mp3", "cbr_plain.mp3", 40, 8359, 0},
        {"damaged.mp3", "cbr_plain.mp3", 40, 8359, 0},
    };
    // The lambda returns an int, and the ASSERT macros return nothing, so they work only in
    // functions returning void; hence EXPECT here and ASSERT at the calls.
    auto read_fixture = [](const char* file, MpegInfo& info) {
        std::string path = test_data_path(std::string("mpeg/") + file);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        int result = read_mpeg_header(info, fd);
        close(fd);
        return result;
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.file);
        MpegInfo base;
        MpegInfo info;
        // The clean file is read by the same reader, so this comparison is worth something only
        // while `ReadsRealFiles` passes: it checks these base files against fixed values.
        ASSERT_EQ(read_fixture(c.base, base), 1);
        ASSERT_EQ(read_fixture(c.file, info), 1);
        EXPECT_EQ(info.version, base.version);
        EXPECT_EQ(info.layer, base.layer);
        EXPECT_EQ(info.sampling_rate, base.sampling_rate);
        EXPECT_STREQ(info.channel_mode, base.channel_mode);
        EXPECT_EQ(info.copyright, base.copyright);
        EXPECT_EQ(info.original, base.original);
        EXPECT_STREQ(info.emphasis, base.emphasis);
        EXPECT_EQ(info.vbr, base.vbr);
        // The count may be off by two where parts were cut or damaged, but the bytes below have to
        // match exactly.
        EXPECT_NEAR(info.frame_count, c.frames, 2);
        EXPECT_EQ(info.audio_bytes, c.audio_bytes);
        // Time and bit rate follow from the same reading as the frames.
        double seconds = c.frames * 1152.0 / info.sampling_rate;
        // Uses the reader's own frame count, not the expected one, so time and count must agree
        // even where the count is within its tolerance. 1152 samples a frame is right because the
        // base files are all MPEG-1 Layer III.
        EXPECT_EQ(info.milliseconds, uint64_t(info.frame_count) * 1152 * 1000 / info.sampling_rate);
        EXPECT_NEAR(info.milliseconds / 1000.0, seconds, 1.0);
        // A variable rate is an average, checked within 3 percent. Frames holding a Xing header
        // carry no sound and are taken out first: for `joined_vbr.mp3`, (22011 - 1251) * 8 bits
        // over 3.13 seconds is about 53 kbit/s. A constant rate must equal that of the clean file.
        if (info.vbr)
            EXPECT_NEAR(info.bit_rate, (c.audio_bytes - c.header_bytes) * 8 / seconds / 1000,
                        0.03 * info.bit_rate);
        else
            EXPECT_EQ(info.bit_rate, base.bit_rate);
    }
}

// `length` is that of the whole frame, header included, and must be at least 4, as the subtraction
// is unsigned. Passing less than the header's real length makes a frame that is cut short.
Bytes frame(const Bytes& header, size_t length) {
    return header + zeros(length - 4);
}

// `count` frames of 64 kbit/s at 44.1 kHz without padding, 208 bytes each.
Bytes frames_64k(size_t count) {
    Bytes one = frame(HEADER_64K, 208);
    Bytes bytes;
    // Reserved at once, because the long-file test asks for about 40 MiB.
    bytes.reserve(count * one.size());
    for (size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), one.begin(), one.end());
    return bytes;
}

// The conversion to uint8_t drops the higher bits: 2288 becomes 0, 0, 8, 240.
Bytes big_endian(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// A 64 kbit/s frame holding an Info header that counts `frames` frames and `bytes` bytes.
Bytes info_frame(uint32_t frames, uint32_t bytes) {
    Bytes frame_bytes = frame(HEADER_64K, 208);
    // The 3 sets the two flags saying that a frame count and a byte count follow, in that order.
    Bytes info = Bytes{'I', 'n', 'f', 'o'} + big_endian(3) + big_endian(frames) + big_endian(bytes);
    // Byte 36 comes after the 4 header bytes and the 32 bytes of side information of an MPEG-1
    // joint stereo frame. The 16 bytes overwrite zeros, so the frame keeps its 208 bytes.
    std::copy(info.begin(), info.end(), frame_bytes.begin() + 36);
    return frame_bytes;
}

Bytes text(const std::string& characters) {
    return Bytes(characters.begin(), characters.end());
}

// An ID3v1 tag has a fixed size of 128 bytes: the three letters and 125 more.
Bytes id3v1_tag() {
    return text("TAG") + zeros(125);
}

// Tags can be stacked in different orders, so taking one off may uncover another: in the first row
// the ID3v1 tag is not at the very end until the Lyrics3 block is gone.
TEST(MpegHeaderReader, TakesTagsAtTheEndOnlyWhenTheirLengthsAgree) {
    // An Info frame and ten frames, 2288 bytes of audio: what the tags leave of the file must
    // be exactly that.
    const Bytes audio = info_frame(10, 11 * 208) + frames_64k(10);
    // The block is 34 bytes, the number its closing six digits must give. The digits and LYRICS200
    // add 15 bytes that are not counted in it. Claiming 40 would put the start 6 bytes inside the
    // audio. Giving the first field 9 bytes instead of 2 leaves "5la la", too short to be another
    // field.
    const Bytes lyrics = text("LYRICSBEGININD00002") + text("10LYR00005la la");
    // The size, lowest byte first, is 48: the 32-byte footer and the 16-byte item in front of it.
    const Bytes ape_footer = text("APETAGEX") +
                             Bytes{0xD0, 7, 0, 0, 32 + 16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0} +
                             zeros(8);
    const Bytes ape_item = Bytes{4, 0, 0, 0, 0, 0, 0, 0} + text("Key") + Bytes{0} + text("aaaa");
    struct TailCase {
        const char* name;
        Bytes tail;
        uint64_t tag_bytes;  // what is left of the tail as audio
    };
    const std::vector<TailCase> cases = {
        {"Lyrics3 v2 after the ID3v1 tag", id3v1_tag() + lyrics + text("000034LYRICS200"), 0},
        {"APEv2 without header, Lyrics3 v2, ID3v1",
         ape_item + ape_footer + lyrics + text("000034LYRICS200") + id3v1_tag(), 0},
        {"Lyrics3 v1 and ID3v1", text("LYRICSBEGINla la\r\nla laLYRICSEND") + id3v1_tag(), 0},
        {"Lyrics3 v2 whose length reaches into the audio", lyrics + text("000040LYRICS200"),
         34 + 15},
        {"Lyrics3 v2 whose field overruns the block",
         text("LYRICSBEGININD00009") + text("10LYR00005la la000034LYRICS200"), 34 + 15},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        MpegInfo info;
        ASSERT_EQ(read_bytes(audio + c.tail, info), 1);
        EXPECT_EQ(info.frame_count, 10u);
        // A tag that is refused stays in the audio bytes, 2288 + 49 = 2337, but adds no frame. The
        // Info frame counts in the bytes and not in the ten frames.
        EXPECT_EQ(info.audio_bytes, audio.size() + c.tag_bytes);
    }
}

// A stream of 64 kbit/s frames and what the reader is to make of it.
struct StreamCase {
    const char* name;
    Bytes bytes;
    uint32_t frames;
    uint64_t audio_bytes;
};

// Fits only streams read as constant 64 kbit/s at 44.1 kHz, because the rate and the samples per
// second are fixed here.
void expect_readings(const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        MpegInfo info;
        ASSERT_EQ(read_bytes(c.bytes, info), 1);
        EXPECT_EQ(info.frame_count, c.frames);
        EXPECT_EQ(info.audio_bytes, c.audio_bytes);
        // The product is formed in 32 bits, enough for up to 3728 frames; the tables stay at 30 or
        // fewer. Eleven frames give 287 ms.
        EXPECT_EQ(info.milliseconds, c.frames * 1152 * 1000 / 44100);
        EXPECT_EQ(info.vbr, 0);
        EXPECT_EQ(info.bit_rate, 64);
    }
}

// The Info header states ten frames and 2288 bytes, or thirty and 6448. Where the stream
// disagrees, the frames found by walking it win, both when there are more and when there are
// fewer. Trailing zeros alone do not discredit a count.
TEST(MpegHeaderReader, TrustsAFrameCountOnlyWhenTheAudioAgrees) {
    const std::vector<StreamCase> cases = {
        {"counts that fit", info_frame(10, 11 * 208) + frames_64k(10), 10, 11 * 208},
        {"a count of 10 over 30 frames (joined)", info_frame(10, 11 * 208) + frames_64k(30), 30,
         31 * 208},
        {"a count of 30 over 10 frames (cut)", info_frame(30, 31 * 208) + frames_64k(10), 10,
         11 * 208},
        {"one frame more than counted, past the counted bytes",
         info_frame(10, 11 * 208) + frames_64k(11), 11, 12 * 208},
        {"zero bytes after the last frame", info_frame(10, 11 * 208) + frames_64k(10) + zeros(4000),
         10, 11 * 208},
    };
    expect_readings(cases);
}

// After damage a header is accepted only if it fits the stream and is confirmed by what follows.
// The lone 128 kbit/s header in the noise would need a successor 417 bytes on, but that is 113
// bytes into a real frame, among zeros. A frame cut to 100 bytes still counts as a frame, with
// just those 100 bytes: 10 * 208 + 100 = 2180.
TEST(MpegHeaderReader, ResynchronisesAfterDamageOnFramesOfTheSameStream) {
    const Bytes mpeg2_frame = frame({0xFF, 0xF3, 0x90, 0x64}, 261);
    const std::vector<StreamCase> cases = {
        {"noise with a lone valid header between frames",
         frames_64k(5) + text("noise") + HEADER_128K + Bytes(300, 0x55) + frames_64k(5), 10,
         10 * 208},
        {"zero bytes and noise between frames",
         frames_64k(5) + zeros(100) + text("noise") + frames_64k(5), 10, 10 * 208},
        {"a frame cut short where the next part begins",
         frames_64k(5) + frame(HEADER_64K, 100) + frames_64k(5), 11, 10 * 208 + 100},
        {"a frame cut short by the next part's ID3v2 tag full of false frames",
         frames_64k(5) + frame(HEADER_64K, 100) + id3v2_header(4 * 208) + frames_64k(4) +
             frames_64k(5),
         11, 10 * 208 + 100},
        {"a frame of another version is not the stream",
         frames_64k(5) + mpeg2_frame + frames_64k(5), 10, 10 * 208},
        {"an ID3v2 tag full of false frames between two parts",
         frames_64k(5) + id3v2_header(4 * 208) + frames_64k(4) + frames_64k(5), 10, 10 * 208},
        {"no confirmed frame within 1 MiB of the damage",
         frames_64k(5) + zeros(1 << 20) + frames_64k(5), 5, 5 * 208},
    };
    expect_readings(cases);
}

// The three readings fix the edge of the search: a header whose four bytes end exactly at 1 MiB is
// found, and one that starts there is not. In the second, the ten header bytes and 100 body bytes
// of the tag come on top and do not use up the MiB.
TEST(MpegHeaderReader, LooksForTheFirstFrameInTheFirstMiBOfTheAudio) {
    MpegInfo info;
    ASSERT_EQ(read_bytes(zeros((1 << 20) - 4) + frames_64k(3), info), 1);
    EXPECT_EQ(info.first_frame, (1u << 20) - 4);
    EXPECT_EQ(info.frame_count, 3u);
    // The MiB is counted after the tags at the start.
    ASSERT_EQ(
        read_bytes(id3v2_header(100) + zeros(100) + zeros((1 << 20) - 4) + frames_64k(3), info), 1);
    EXPECT_EQ(read_bytes(zeros(1 << 20) + frames_64k(3), info), 0);
}

TEST(MpegHeaderReader, WalksTheStartAndTheEndOfALongFileAndEstimatesTheMiddle) {
    // 40 MiB of 64 kbit/s frames, the last 100 at 128 kbit/s, then zero bytes: the middle,
    // taken at the length of the frames walked before it, is exact for frames of one length.
    const size_t head = (40u << 20) / 208;
    // 41943040 / 208, rounded down, makes 201649 frames, so the frames end within 208 bytes of 40
    // MiB.
    Bytes bytes = frames_64k(head);
    Bytes fast = frame(HEADER_128K, 417);
    for (int i = 0; i < 100; ++i)
        bytes.insert(bytes.end(), fast.begin(), fast.end());
    // The new bytes are zeros. Being fewer than a MiB, they leave the fast frames, 41,700 bytes,
    // within the last MiB of the file.
    bytes.resize(bytes.size() + 40000);
    // Where the zero bytes fill the last MiB and more, the end of the audio is looked for.
    for (uint64_t zero_bytes : {uint64_t{0}, uint64_t{9} << 20}) {
        SCOPED_TRACE(zero_bytes);
        MpegInfo info;
        ASSERT_EQ(read_bytes(bytes, info, bytes.size() + zero_bytes), 1);
        EXPECT_EQ(info.frame_count, head + 100);
        EXPECT_EQ(info.audio_bytes, head * 208 + 100 * 417);
        // Two bit rates occur, though the second appears only in the last 100 frames, so the end
        // has to be walked to notice it.
        EXPECT_EQ(info.vbr, 1);
    }
}

}  // namespace
