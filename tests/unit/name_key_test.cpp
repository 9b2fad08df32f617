// Names from every language: their width on screen, the key that makes two of them one track,
// where they sort and which section of the page lists them.
#include "tracks/name_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"

namespace {

// memcmp and string comparison promise only the sign of their result, so it is brought to -1, 0 or
// 1 before being compared with the results of the key functions.
int sign(int value) {
    return (value > 0) - (value < 0);
}

// Each row gives one name and its neighbours on either side of the line between same track and
// different track. An empty neighbour skips that check in the first test.
struct NameCase {
    const char* what;
    std::string name;
    int columns;              // on screen and in the text report
    std::string same_as;      // a spelling that is the same track ("" for none)
    std::string not_same_as;  // one that looks alike and is not
    char section;             // 'a'-'z', '0' for "0-9", 0 for "- Other -"
};

// Some literals are split after an escape because a hex escape takes in all hex digits that
// follow: in "\x89" "dith" the d would otherwise become part of the number. Joining the pieces
// changes the bytes or stops the file compiling.
const std::vector<NameCase> NAMES = {
    {"ASCII", "Waterloo", 8, "WATERLOO", "Waterloo ", 'w'},
    {"digits first", "10cc", 4, "10CC", "10 cc", '0'},
    {"NFC accent",
     "\xC3\x89"
     "dith Piaf",
     10,
     "\xC3\xA9"
     "DITH PIAF",
     "Edith Piaf", 'e'},
    {"NFD accent", "Cafe\xCC\x81", 4, "Caf\xC3\xA9", "Cafe", 'c'},
    {"Bj\xC3\xB6rk in capitals", "Bj\xC3\xB6rk", 5, "BJ\xC3\x96RK", "Bjork", 'b'},
    {"German sharp s folds to ss",
     "Stra\xC3\x9F"
     "e",
     6, "STRASSE", "Strase", 's'},
    {"Turkish dotless i", "\xC4\xB1rmak", 5, "", "irmak", 'i'},
    {"Turkish dotted capital I", "\xC4\xB0stanbul", 8, "i\xCC\x87stanbul", "istanbul", 'i'},
    {"O with stroke has no decomposition", "\xC3\x98rjan", 5, "\xC3\xB8RJAN", "Orjan", 'o'},
    {"AE ligature", "\xC3\x86sop", 4, "\xC3\xA6SOP", "Aesop", 'a'},
    {"thorn", "\xC3\x9Eorn", 4, "\xC3\xBEORN", "Thorn", 't'},
    {"L with stroke",
     "\xC5\x81"
     "\xC3\xB3"
     "d\xC5\xBA",
     4,
     "\xC5\x82\xC3\x93"
     "D\xC5\xB9",
     "Lodz", 'l'},
    {"CJK, two columns each", "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80", 8, "", "", 0},
    {"Cyrillic", "\xD0\x91\xD0\xB8-2", 4, "\xD0\xB1\xD0\x98-2", "", 0},
    {"emoji with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD Yes", 8, "",
     "\xF0\x9F\x91\x8D Yes", 0},
    {"zero-width joiner", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 4, "",
     "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9", 0},
    {"combining mark alone at the start",
     "\xCC\x81"
     "Abba",
     4, "", "Abba", 'a'},
    {"invalid bytes, one column each", "Zed \xFF\xC3", 6, "ZED \xFF\xC3", "Zed \xFE\xC3", 'z'},
    {"control byte, one column as its glyph", "Tab\tSong", 8, "TAB\tSONG", "Tab Song", 't'},
};

}  // namespace

TEST(NameKey, WidthsDuplicatesAndSectionsOfNamesFromEveryLanguage) {
    for (const NameCase& c : NAMES) {
        SCOPED_TRACE(c.what);
        // Columns are neither bytes nor code points: a combining mark or joiner takes none, a CJK
        // character or emoji two, an invalid byte one. "Zed ", followed by two invalid bytes, is
        // therefore 6.
        EXPECT_EQ(text_cells(c.name), c.columns);
        if (!c.same_as.empty()) {
            // Equality is asked of the two keys and not of `compare_names`, which separates any
            // two different spellings.
            EXPECT_EQ(compare_fold_keys(c.name.c_str(), c.same_as.c_str()), 0) << c.same_as;
            EXPECT_EQ(compare_sort_keys(c.name.c_str(), c.same_as.c_str()), 0);
        }
        if (!c.not_same_as.empty()) {
            // Looking alike is not enough: the fold keys must differ, or "Edith Piaf" with and
            // without its accent would be one track.
            EXPECT_NE(compare_names(c.name.c_str(), c.not_same_as.c_str()), 0) << c.not_same_as;
            EXPECT_NE(fold_key(c.name), fold_key(c.not_same_as));
        }
        // The section follows the base letter, so an accented E is listed under 'e', although its
        // fold key differs from that of a plain E.
        EXPECT_EQ(section_letter(c.name.c_str()), c.section);
    }
}

// The order is total, agrees with itself both ways and with the keys' prefixes, and is the
// same whether the ASCII fast path or the full keys decide.
TEST(NameKey, OrderIsTotalAndConsistentWithTheIndexPrefixes) {
    std::vector<std::string> names;
    // Takes the empty neighbours too, so the empty name and repeated names are compared as well.
    // The repeats do no harm, since equality is judged by content.
    for (const NameCase& c : NAMES)
        for (const std::string& name : {c.name, c.same_as, c.not_same_as})
            names.push_back(name);
    for (const char* extra : {"Edith", "Edith Piaf",
                              "\xC3\x89"
                              "dith Piag",
                              "Zoo", "{Live}",
                              "Morning Rain Over The "
                              "Hills",
                              "MORNING RAIN OVER THE HILLS", "Morning Rain Over The H\xC3\xAFlls",
                              "ez", "ec\xCC\x81", "e\xCC\x81z", "ea"})
        names.push_back(extra);
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            int ab = compare_names(a.c_str(), b.c_str());
            // Sorting needs this symmetry: swapping the arguments must exactly negate the result.
            EXPECT_EQ(ab, -compare_names(b.c_str(), a.c_str())) << a << " / " << b;
            // Zero is reserved for identical bytes. "Waterloo" and "WATERLOO" have equal keys, yet
            // one must still come before the other, so that the order does not depend on the
            // input.
            EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
            // The arrays start uninitialised and memcmp reads them to the end, so
            // `sort_key_prefix` has to fill all SORT_PREFIX_BYTES, even for the empty name.
            unsigned char pa[SORT_PREFIX_BYTES], pb[SORT_PREFIX_BYTES];
            sort_key_prefix(a.c_str(), pa);
            sort_key_prefix(b.c_str(), pb);
            int prefix_order = sign(std::memcmp(pa, pb, SORT_PREFIX_BYTES));
            int key_order = compare_sort_keys(a.c_str(), b.c_str());
            // Equal prefixes decide nothing, as the names may differ further on. Different ones
            // must already give the order of the full keys, or an index sorted by prefix would be
            // out of order.
            if (prefix_order != 0) {
                EXPECT_EQ(prefix_order, key_order) << a << " / " << b;
            }
            // Comparing the names directly must give the same order as building both keys and
            // comparing them; the fold keys are held to the same rule below.
            EXPECT_EQ(key_order, sign(sort_key(a).compare(sort_key(b)))) << a << " / " << b;
            int fold_order = compare_fold_keys(a.c_str(), b.c_str());
            EXPECT_EQ(fold_order, sign(fold_key(a).compare(fold_key(b)))) << a << " / " << b;
            // Checks transitivity over all triples: from a < b and b < c must follow a < c, which
            // std::sort relies on. The work grows with the cube of the list, so added names are
            // not free.
            for (const std::string& c : names) {
                if (ab < 0 && compare_names(b.c_str(), c.c_str()) < 0) {
                    EXPECT_LT(compare_names(a.c_str(), c.c_str()), 0)
                        << a << " < " << b << " < " << c;
                }
            }
        }
    }
}

// By bytes alone the accented names would come after "Zoo", because their first byte, 0xC3, is
// greater than any ASCII letter.
TEST(NameKey, AccentedNamesSortAmongTheirBaseLetters) {
    std::vector<std::string> names = {"Zoo",
                                      "\xC3\x93lafur Arnalds",
                                      "Oasis",
                                      "\xC3\x89"
                                      "dith Piaf",
                                      "Eagles",
                                      "Fleetwood",
                                      "\xC3\x98rjan",
                                      "Nena",
                                      "\xC3\x91"
                                      "ena",
                                      "\xE5\x9D\x82\xE6\x9C\xAC"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // std::sort wants a strict "comes before", so the test is `< 0`; `<= 0` would call equal
        // names smaller than each other.
        return compare_names(a.c_str(), b.c_str()) < 0;
    });
    // The parentheses around the vector keep the macro from taking the commas between the names as
    // separators of its own arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"Eagles",
                                               "\xC3\x89"
                                               "dith Piaf",
                                               "Fleetwood", "Nena",
                                               "\xC3\x91"
                                               "ena",
                                               "Oasis", "\xC3\x93lafur Arnalds", "\xC3\x98rjan",
                                               "Zoo", "\xE5\x9D\x82\xE6\x9C\xAC"}));
}
