// Which files are one pair by the list's rule, and which copy of a group to keep.
#include "tracks/duplicate_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/media_file.h"

namespace {

// All files get the same path, so only the pair and the underscore setting can tell them apart.
// The groups name files by their index in this vector.
std::vector<PairedFile> files_of(const std::vector<std::pair<const char*, const char*>>& pairs,
                                 bool underscores = false) {
    std::vector<PairedFile> files;
    for (const auto& [title, artist] : pairs)
        files.push_back(paired_file("path", title, artist, underscores));
    return files;
}

using Groups = std::vector<std::vector<size_t>>;

TEST(DuplicateGroups, GroupsByTheListsRuleInListOrderWithFilesInScanOrder) {
    // Title first: "b" sorts before "Zoë"; within a group the scan's order stands.
    const auto files = files_of({
        {"Zo\xC3\xAB", "x"},   // 0: NFC
        {"b", "Artist"},       // 1
        {"ZOE\xCC\x88", "X"},  // 2: NFD, other case: the same pair
        {"b", "Other"},        // 3: same title, other artist
        {"B", "ARTIST"},       // 4
        {"Zoe", "x"},          // 5: no accent: a pair of its own
        {"zo\xC3\xAB", "x"},   // 6
    });
    // Files 3 and 5 match no other file, and a pair met once makes no group.
    EXPECT_EQ(duplicate_groups(files, SORT_BY_TITLE), (Groups{{1, 4}, {0, 2, 6}}));
    // By artist, "Artist" comes before "x".
    EXPECT_EQ(duplicate_groups(files, SORT_BY_ARTIST), (Groups{{1, 4}, {0, 2, 6}}));
    // The files above give one order for both sorts; these tell them apart. By title "t" comes
    // before "u", by artist "Abba" before "Zed", so the two groups change places.
    const auto by_artist = files_of({{"t", "Zed"}, {"u", "Abba"}, {"t", "zed"}, {"u", "ABBA"}});
    EXPECT_EQ(duplicate_groups(by_artist, SORT_BY_TITLE), (Groups{{0, 2}, {1, 3}}));
    EXPECT_EQ(duplicate_groups(by_artist, SORT_BY_ARTIST), (Groups{{1, 3}, {0, 2}}));
    EXPECT_TRUE(duplicate_groups(files_of({{"a", "b"}, {"a", "c"}}), SORT_BY_TITLE).empty());
}

TEST(DuplicateGroups, TakesThePairAsTheListKeepsIt) {
    // Underscores become blanks only when the scan turns them; a NUL ends a text.
    const auto plain = files_of({{"La_Vie", "Piaf"}, {"La Vie", "Piaf"}});
    EXPECT_TRUE(duplicate_groups(plain, SORT_BY_TITLE).empty());
    const auto turned = files_of({{"La_Vie", "Piaf"}, {"La Vie", "Piaf"}}, true);
    EXPECT_EQ(duplicate_groups(turned, SORT_BY_TITLE), (Groups{{0, 1}}));
    EXPECT_EQ(turned[0].title, "La Vie");
    // The length of 3 carries the NUL and the B into the string; without it the literal would
    // already end after the A.
    PairedFile cut = paired_file("p", std::string("A\0B", 3), "C", false);
    EXPECT_EQ(cut.title, "A");
}

// A file whose facts were read; what is not given here keeps its initial value.
MediaFile media(AudioFormat format, int32_t bit_rate, uint64_t milliseconds, uint64_t size) {
    MediaFile file;
    file.facts_state = READ_DONE;
    file.facts.format = format;
    file.facts.bit_rate = bit_rate;
    file.facts.milliseconds = milliseconds;
    file.stamp.size = size;
    return file;
}

// No facts are filled in, whatever the state. With READ_DONE the read went through but gave
// nothing, and such a file must lose to a readable one as well.
MediaFile unreadable(uint64_t size, ReadState state = READ_FAILED) {
    MediaFile file;
    file.facts_state = state;
    file.stamp.size = size;
    return file;
}

// The index in keep counts within files; lengths_differ says whether the playing times lie more
// than 10 s apart.
struct KeepCase {
    const char* what;
    std::vector<MediaFile> files;
    size_t keep;
    bool lengths_differ;
};

TEST(CopyToKeep, LosslessThenBitRateThenLengthThenSizeThenFirst) {
    // Each case makes the files agree on the earlier criteria or sets a later one against them, so
    // the order of the criteria is tested too. The limit for lengths is exclusive: 210000 - 200000
    // = 10000 ms does not count as different, 210001 - 200000 = 10001 ms does. If the 0 ms of an
    // unreadable file counted, its case would be 200 s apart.
    const KeepCase cases[] = {
        {"lossless beats a higher bit rate",
         {media(FORMAT_MPEG, 320, 200000, 8000000), media(FORMAT_FLAC, 300, 200000, 20000000)},
         1,
         false},
        {"the higher bit rate beats a longer time and a larger file",
         {media(FORMAT_MPEG, 128, 215000, 9000000), media(FORMAT_MPEG, 320, 200000, 8000000)},
         1,
         true},
        {"the longer time at one bit rate",
         {media(FORMAT_MPEG, 192, 200000, 5000000), media(FORMAT_MPEG, 192, 201000, 4000000)},
         1,
         false},
        {"the larger file when the facts agree",
         {media(FORMAT_MPEG, 192, 200000, 5000000), media(FORMAT_MPEG, 192, 200000, 5000100)},
         1,
         false},
        {"the first met when everything agrees",
         {media(FORMAT_FLAC, 900, 200000, 5000000), media(FORMAT_WAV, 900, 200000, 5000000)},
         0,
         false},
        {"a file that could not be read is never kept beside a readable one",
         {unreadable(90000000), media(FORMAT_MPEG, 96, 200000, 2000000),
          unreadable(80000000, READ_DONE)},
         1,
         false},
        {"and the times of unreadable files do not count as lengths",
         {unreadable(90000000), media(FORMAT_MPEG, 96, 200000, 2000000),
          media(FORMAT_MPEG, 96, 210000, 2000000)},
         2,
         false},
        {"among unreadable files only, the larger", {unreadable(10), unreadable(20)}, 1, false},
        {"more than 10 s apart",
         {media(FORMAT_MPEG, 128, 200000, 1), media(FORMAT_MPEG, 128, 210001, 1)},
         1,
         true},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both functions take an array of pointers; these lead into the case's own files, which
        // stay in place for the two calls.
        std::vector<const MediaFile*> files;
        for (const MediaFile& file : c.files)
            files.push_back(&file);
        EXPECT_EQ(copy_to_keep(files.data(), files.size()), c.keep);
        EXPECT_EQ(lengths_differ(files.data(), files.size()), c.lengths_differ);
    }
}

}  // namespace
