/*
 * Checks the binary track list from both sides: a 32-bit count, then for each record a title and
 * an artist, each behind a 16-bit length, low bytes first. The writing tests fill the app's list
 * through TestList, write it into a scratch folder and compare the bytes. The reading tests pass
 * byte strings through a memory stream to read_dat_records, which hands each complete record to a
 * callback that gathers them. The expected and the damaged bytes are built by small helpers here,
 * not by the writer, so a mistake in the layout cannot cancel itself out.
 */
#include "output/dat_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "unit/output_files.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// The context must point to a Records; the texts are copied into it, so they outlast whatever
// buffer the reader's views lead into.
void collect(std::string_view title, std::string_view artist, void* context) {
    static_cast<Records*>(context)->emplace_back(title, artist);
}

// A status of 0 does not mean that nothing was read: the records before the damage are kept beside
// it.
struct ReadResult {
    int status;
    Records records;
};

ReadResult read_bytes(const std::string& bytes) {
    ReadResult result{0, {}};
    // fmemopen refuses a size of 0; an empty file is a closed-off stream of one byte.
    std::string storage = bytes.empty() ? std::string(1, '\0') : bytes;
    // The stream reads straight from storage, which therefore has to live until fclose.
    std::FILE* file = fmemopen(storage.data(), storage.size(), "rb");
    if (bytes.empty()) std::fseek(file, 1, SEEK_SET);
    result.status = read_dat_records(file, collect, &result.records);
    std::fclose(file);
    return result;
}

// Low byte first: 300 is 0x012C and gives 2C 01. Bits above the sixteenth are lost.
std::string u16(unsigned value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The value is unsigned so that a negative count can be given by its bits: 0xFFFFFFFF is read back
// as -1.
std::string i32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::string record(const std::string& title, const std::string& artist) {
    return u16(static_cast<unsigned>(title.size())) + title +
           u16(static_cast<unsigned>(artist.size())) + artist;
}

// 4 + 2 + 4 + 2 + 4 = 16 bytes. The length is passed because the text holds NUL bytes, and the
// literals are split because the B and a of "Band" would otherwise be taken as digits of the
// escape before them.
TEST(DatFile, OneTrackIsTheSixteenBytesOfTheFormat) {
    ScratchFolder folder;
    TestList list{{"Song", "Band"}};
    ASSERT_EQ(write_dat_file(folder.file("one.dat")), 1);
    EXPECT_EQ(read_file(folder.file("one.dat")), std::string("\x01\x00\x00\x00"
                                                             "\x04\x00"
                                                             "Song"
                                                             "\x04\x00"
                                                             "Band",
                                                             16));
}

TEST(DatFile, RecordsRoundTripByteForByteInListOrder) {
    ScratchFolder folder;
    std::string long_title(200, 'T');
    std::string longer_artist(300, 'a');  // a length above 255 needs its high byte
    TestList list{{"", "No Title"},
                  {"Caf\xC3\xA9 & Bar", "Bj\xC3\xB6rk"},
                  {long_title, longer_artist},
                  {"No Artist", ""},
                  {"Zed \xFF raw byte", "<b>"}};
    ASSERT_EQ(write_dat_file(folder.file("list.dat")), 1);
    std::string bytes = read_file(folder.file("list.dat"));
    EXPECT_EQ(bytes.substr(0, 4), i32(5));
    // The pair with the empty title comes first, so its two length fields lie next to each other:
    // 0, then 8 for "No Title".
    EXPECT_EQ(bytes.substr(4, 4), u16(0) + u16(8));
    ReadResult read = read_bytes(bytes);
    EXPECT_EQ(read.status, 1);
    // The expected order is read from the list itself, since it is the list, not the order of
    // adding, that the file has to follow.
    Records expected;
    for (const TrackNode* node = app.track_head; node; node = node->next)
        expected.emplace_back(node->title, node->artist);
    EXPECT_EQ(read.records, expected);
    // The count, five pairs of length fields and the texts' bytes, nothing more.
    EXPECT_EQ(bytes.size(), 4 + 5 * 4 + (0 + 8) + (11 + 6) + (200 + 300) + (9 + 0) + (14 + 3u));
}

TEST(DatFile, ATextTooLongForItsLengthFieldIsNotWritten) {
    ScratchFolder folder;
    TestList list{{std::string(DAT_TEXT_LIMIT, 't'), "fits"}};
    EXPECT_EQ(write_dat_file(folder.file("fits.dat")), 1);
    list.add(std::string(DAT_TEXT_LIMIT + 1, 't'), "too long");
    // A refused list must leave the file that was there before as it was, and the folder listing
    // below shows that no half-written file stays beside it.
    write_file(folder.file("old.dat"), "old");
    EXPECT_EQ(write_dat_file(folder.file("old.dat")), 0);
    EXPECT_EQ(read_file(folder.file("old.dat")), "old");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"fits.dat", "old.dat"}));
}

TEST(DatFile, DamagedFilesKeepExactlyTheCompleteRecords) {
    const std::string first = record("One", "First");
    const std::string second = record("Two", "Second");
    const std::string whole = i32(2) + first + second;
    struct Case {
        const char* what;
        std::string bytes;
        size_t records_kept;
        int status;
    };
    // The first record takes 2 + 3 + 2 + 5 = 12 bytes and the second 13, so the whole is 29. A cut
    // at 4 + 12 + 6 = 22 falls after one byte of the second artist's length. As a signed 16-bit
    // number 0x8000 is -32768. A count of zero or below asks for no records and so counts as
    // complete.
    const std::vector<Case> cases = {
        {"empty file", "", 0, 0},
        {"two bytes", whole.substr(0, 2), 0, 0},
        {"cut after the count", whole.substr(0, 4), 0, 0},
        {"cut inside the first title length", whole.substr(0, 5), 0, 0},
        {"cut inside the first title", whole.substr(0, 8), 0, 0},
        {"cut inside the first artist length", whole.substr(0, 4 + 5 + 1), 0, 0},
        {"cut inside the second artist length", whole.substr(0, 4 + first.size() + 6), 1, 0},
        {"cut inside the second artist", whole.substr(0, whole.size() - 1), 1, 0},
        {"negative second title length", i32(2) + first + u16(0x8000) + "Two", 1, 0},
        {"negative first artist length", i32(2) + u16(3) + "One" + u16(0xFFFF) + "x", 0, 0},
        {"count far above the records", i32(0x7FFFFFFF) + first + second, 2, 0},
        {"length far above the file", i32(1) + u16(0x7FFF) + "abc", 0, 0},
        {"complete", whole, 2, 1},
        {"bytes after the last record", whole + "extra", 2, 1},
        {"count of zero", i32(0) + first, 0, 1},
        {"negative count", i32(0xFFFFFFFF) + first, 0, 1},
    };
    for (const Case& c : cases) {
        ReadResult read = read_bytes(c.bytes);
        EXPECT_EQ(read.status, c.status) << c.what;
        ASSERT_EQ(read.records.size(), c.records_kept) << c.what;
        Records complete = {{"One", "First"}, {"Two", "Second"}};
        // Damage may only cost records from its own place on, so what is kept is a prefix of the
        // two.
        complete.resize(c.records_kept);
        EXPECT_EQ(read.records, complete) << c.what;
    }
}

}  // namespace
