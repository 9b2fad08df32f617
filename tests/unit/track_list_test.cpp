/*
 * Checks that the global track list stays sorted under the chosen method and free of case-only
 * duplicates while tracks are added, underscores converted, nodes packed and the list cleared.
 * Tests feed (title, artist) pairs to the list, read them back through list_pairs and compare them
 * with literal expectations or with two models on plain vectors: a step-by-step insertion walk and
 * a sort of the first spellings. The list lives in the shared `app` state, so each test that uses
 * it starts with reset_app_state or start_fresh_screen, and a test that picks a sort method does
 * so before its first add.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "melodex.h"
#include "support/screen_fixture.h"
#include "support/track_list_check.h"
#include "tracks/name_key.h"
#include "tracks/track_index.h"
#include "tracks/track_list.h"

namespace {

using Pair = std::pair<std::string, std::string>;  // (title, artist)
using Pairs = std::vector<Pair>;

// Arrival order matters to the result: of two pairs that differ only in case, the one added first
// keeps its spelling.
void add_all(const Pairs& pairs) {
    for (const Pair& pair : pairs)
        add_track(pair.first, pair.second);
}

// Reduces a comparison result to -1, 0 or 1, so that tests depend on its sign and not on its size.
int sign(int value) {
    return (value > 0) - (value < 0);
}

// The sort key of the list: primary text, then secondary text.
int compare_keys(const Pair& a, const Pair& b, SortMethod method) {
    // Under SORT_BY_ARTIST the two texts swap roles: ("Moon", "Aaron") against ("Abba", "Band")
    // compares "Aaron" with "Band" first, so "Moon" sorts first.
    const std::string& a1 = method == SORT_BY_TITLE ? a.first : a.second;
    const std::string& b1 = method == SORT_BY_TITLE ? b.first : b.second;
    const std::string& a2 = method == SORT_BY_TITLE ? a.second : a.first;
    const std::string& b2 = method == SORT_BY_TITLE ? b.second : b.first;
    return compare_tracks(a1.c_str(), a2.c_str(), b1.c_str(), b2.c_str());
}

// Takes no sort method, because two pairs are equal only if both texts are, whichever is compared
// first.
bool same_pair(const Pair& a, const Pair& b) {
    return compare_tracks(a.first.c_str(), a.second.c_str(), b.first.c_str(), b.second.c_str()) ==
           0;
}

// The insertion walk from the head, step by step, on a plain vector: the duplicate test
// against every node up to the first one that is not smaller, then the insertion there.
void walk_insert(Pairs& list, const Pair& pair, SortMethod method) {
    if (list.empty()) {
        list.push_back(pair);
        return;
    }
    // The head is tested on its own, for equality before order; the loop below can then start at
    // index 1.
    if (same_pair(list[0], pair)) return;
    if (compare_keys(pair, list[0], method) < 0) {
        list.insert(list.begin(), pair);
        return;
    }
    size_t current = 1;
    while (current < list.size()) {
        // This test must come before the order test: an equal pair is not smaller, so the walk
        // would stop there and insert the duplicate.
        if (same_pair(list[current], pair)) return;
        if (compare_keys(list[current], pair, method) < 0) {
            ++current;
        } else {
            break;
        }
    }
    // `current` is the first node that is not smaller, or the list's size, in which case the pair
    // is appended.
    list.insert(list.begin() + static_cast<ptrdiff_t>(current), pair);
}

// The list a sorted, duplicate-free catalogue must hold: the first spelling of each pair,
// in ascending order of the key.
Pairs sorted_unique(const Pairs& arrivals, SortMethod method) {
    // Keeps the first of equal pairs in the order given, so callers must pass the order that
    // decides which spelling survives. The search is quadratic, which suits the few hundred pairs
    // of the random tests.
    Pairs kept;
    for (const Pair& pair : arrivals) {
        bool seen = std::any_of(kept.begin(), kept.end(),
                                [&](const Pair& other) { return same_pair(other, pair); });
        if (!seen) kept.push_back(pair);
    }
    std::stable_sort(kept.begin(), kept.end(), [method](const Pair& a, const Pair& b) {
        return compare_keys(a, b, method) < 0;
    });
    return kept;
}

std::string random_text(std::mt19937& random) {
    // Few letters, both cases, blanks, underscores and high bytes, and shared starts of about
    // sixteen bytes: many near-equal and case-only-equal texts.
    static const char* const pieces[] = {"a", "A", "b", "B", " ", "_", "\x80", "z", "{"};
    static const char* const starts[] = {"", "", "Morning Rain", "Morning Rain Ove",
                                         "MORNING RAIN OVER"};
    // Two of the five starts are empty; up to five pieces follow, so a wholly empty text can come
    // out too.
    std::string text = starts[random() % std::size(starts)];
    int length = static_cast<int>(random() % 6);
    for (int i = 0; i < length; ++i)
        text += pieces[random() % std::size(pieces)];
    return text;
}

Pairs random_pairs(std::mt19937& random, int count) {
    Pairs pairs;
    // The order in which the two arguments are evaluated is unspecified, so a seed may give
    // different pairs under another compiler. The tests hold either way, since they derive the
    // expected list from the same pairs.
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(random_text(random), random_text(random));
    return pairs;
}

}  // namespace

// Plain ASCII names order as bytes with 'A'-'Z' taken as 'a'-'z', a text that ends first
// sorting first.
TEST(CompareNames, AsciiOrdersBytesAfterFoldingUpperCase) {
    // Several cases tell folding from a plain byte comparison: "^" (0x5E) sorts before "A" only
    // because 'A' (0x41) is taken as 'a' (0x61). The cases with "\x80" and "\xFF" need unsigned
    // bytes; as signed values they would sort before the letters.
    struct Case {
        const char *a, *b;
        int expected;  // sign
    } cases[] = {
        {"Love", "Love Song", -1},
        {"", "A", -1},
        {"", "", 0},
        {"_Intro", "Abba", -1},
        {"{Live}", "Zoo", 1},
        {"\x80", "z", 1},
        {"SONG", "song", 0},
        {"Band", "band ", -1},
        {" x", "0", -1},
        {"9", "a", -1},
        {"[", "a", -1},
        {"^", "A", -1},
        {"~", "z", 1},
        {"\xFF", "\x80", 1},
        {"Z", "a", 1},
    };
    for (const Case& c : cases) {
        // Both directions are checked, so a comparison that is right one way but does not change
        // sign when swapped fails here.
        EXPECT_EQ(sign(compare_sort_keys(c.a, c.b)), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(sign(compare_sort_keys(c.b, c.a)), -c.expected) << c.b << " / " << c.a;
    }
    // Case alone never decides between ASCII names, so they are one name.
    EXPECT_EQ(compare_fold_keys("SONG", "song"), 0);
    EXPECT_EQ(compare_sort_keys("ab\0c", "AB"), 0);  // a NUL byte ends a text
}

TEST(AddTrack, InsertsAtItsPlaceUnderBothMethods) {
    struct Case {
        const char* name;
        SortMethod method;
        Pairs arrivals;
        Pairs expected;
    } cases[] = {
        {"smaller pair becomes the head",
         SORT_BY_TITLE,
         {{"Moon", "X"}, {"Abba", "X"}},
         {{"Abba", "X"}, {"Moon", "X"}}},
        {"greatest pair goes to the end",
         SORT_BY_TITLE,
         {{"Abba", "X"}, {"Moon", "X"}, {"Zoo", "X"}},
         {{"Abba", "X"}, {"Moon", "X"}, {"Zoo", "X"}}},
        {"middle",
         SORT_BY_TITLE,
         {{"Abba", "X"}, {"Zoo", "X"}, {"Moon", "X"}},
         {{"Abba", "X"}, {"Moon", "X"}, {"Zoo", "X"}}},
        {"one title, artists in order",
         SORT_BY_TITLE,
         {{"Song", "Zed"}, {"Song", "Abel"}, {"Other", "Zed"}},
         {{"Other", "Zed"}, {"Song", "Abel"}, {"Song", "Zed"}}},
        {"one artist, titles in order",
         SORT_BY_ARTIST,
         {{"Zoo", "Band"}, {"Abba", "Band"}, {"Moon", "Aaron"}},
         {{"Moon", "Aaron"}, {"Abba", "Band"}, {"Zoo", "Band"}}},
        {"case-only duplicate keeps the first spelling",
         SORT_BY_TITLE,
         {{"Song", "Band"}, {"SONG", "band"}},
         {{"Song", "Band"}}},
        {"case-only duplicate, by artist",
         SORT_BY_ARTIST,
         {{"A", "Zed"}, {"Song", "Band"}, {"SONG", "band"}, {"song", "BAND"}},
         {{"Song", "Band"}, {"A", "Zed"}}},
        {"trailing blank is not a duplicate",
         SORT_BY_TITLE,
         {{"Song", "Band"}, {"Song", "Band "}},
         {{"Song", "Band"}, {"Song", "Band "}}},
        {"empty title first, punctuation, an accented letter among its base letter",
         SORT_BY_TITLE,
         {{"Zoo", ""}, {"{Live}", ""}, {"_Intro", ""}, {"", "X"}, {"\xC3\xA9t\xC3\xA9", ""}},
         {{"", "X"}, {"_Intro", ""}, {"\xC3\xA9t\xC3\xA9", ""}, {"Zoo", ""}, {"{Live}", ""}}},
        {"texts longer than sixteen bytes",
         SORT_BY_TITLE,
         {{"Morning Rain Over The Hills II", "B"},
          {"morning rain over the hills i", "B"},
          {"MORNING RAIN OVER THE HILLS II", "b"},
          {"Morning Rain Over The Hills", "B"},
          {"Morning Rain Over The Hills", "A"}},
         {{"Morning Rain Over The Hills", "A"},
          {"Morning Rain Over The Hills", "B"},
          {"morning rain over the hills i", "B"},
          {"Morning Rain Over The Hills II", "B"}}},
    };
    for (const Case& c : cases) {
        reset_app_state();
        // Set while the list is still empty, so that one order holds for all insertions of the
        // case.
        app.sort_method = c.method;
        add_all(c.arrivals);
        // Compares exact bytes, unlike same_pair, so it also shows which spelling of a duplicate
        // was kept.
        EXPECT_EQ(list_pairs(), c.expected) << c.name;
        EXPECT_EQ(app.track_count, static_cast<int32_t>(c.expected.size())) << c.name;
    }
}

TEST(AddTrack, KeepsItsOwnCopiesCutAtNul) {
    reset_app_state();
    std::string title = "Morning Rain";
    std::string artist(100000, 'x');  // longer than a text chunk's share
    add_track(title, artist);
    // The explicit length of 12 (4 + 1 + 7 bytes) carries the NUL into the view; built from the
    // bare literal, the view would end at "Dusk" and the cut would go untested.
    add_track(std::string_view("Dusk\0ignored", 12), "Band");
    // Changing the sources after the calls would show up in the list if it still pointed at their
    // bytes.
    title = "changed";
    artist.clear();
    EXPECT_EQ(list_pairs(), (Pairs{{"Dusk", "Band"}, {"Morning Rain", std::string(100000, 'x')}}));
}

TEST(AddTrack, CountOnTheStatusLineRisesWithEveryNewTrack) {
    start_fresh_screen();
    add_track("Song", "Band");
    EXPECT_EQ(text_at(3, 4, 25), "Total Tracks In List: 1  ");
    // The label with its blank is 22 characters long and starts at column 3, index 2 in the row,
    // so the digit is at index 24.
    EXPECT_EQ(row_attrs(4).substr(24, 1), "y");
    add_track("SONG", "BAND");  // a duplicate changes nothing
    EXPECT_EQ(app.track_count, 1);
    for (int i = 0; i < 9; ++i)
        add_track("Track " + std::to_string(i), "Band");
    EXPECT_EQ(text_at(3, 4, 25), "Total Tracks In List: 10 ");
}

TEST(AddTrack, RandomArrivalsGiveTheSortedUniqueListUnderBothMethods) {
    for (SortMethod method : {SORT_BY_TITLE, SORT_BY_ARTIST}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            std::mt19937 random(seed);
            Pairs arrivals = random_pairs(random, 400);
            reset_app_state();
            app.sort_method = method;
            add_all(arrivals);
            Pairs walked;
            for (const Pair& pair : arrivals)
                walk_insert(walked, pair, method);
            Pairs expected = sorted_unique(arrivals, method);
            // The two models are compared with each other first, so a mistake in a model is not
            // reported as one in the list.
            ASSERT_EQ(walked, expected) << "the walk itself, seed " << seed;
            ASSERT_EQ(list_pairs(), expected) << "method " << method << ", seed " << seed;
            ASSERT_EQ(app.track_count, static_cast<int32_t>(expected.size()));
        }
    }
}

TEST(AddTrack, ManyTracksInAnyOrderStaySortedAndUnique) {
    // Enough tracks to fill several node chunks and split many index blocks, arriving in
    // random order, in order and in reverse order.
    Pairs pairs;
    // 7919 shares no factor with 40000, so the titles take each number from 0 to 39999 exactly
    // once: i = 1 gives 7919, i = 6 gives 47514 - 40000 = 7514. No pair is a duplicate, hence the
    // expected count of 40000.
    for (int i = 0; i < 40000; ++i)
        pairs.emplace_back("Title number " + std::to_string(i * 7919 % 40000),
                           "Artist " + std::to_string(i % 97));
    auto key_less = [](const Pair& a, const Pair& b) {
        return compare_keys(a, b, SORT_BY_TITLE) < 0;
    };
    Pairs expected = pairs;
    // A plain sort is enough, as no two keys are equal. The order is that of text, not of numbers:
    // "Title number 10" comes before "Title number 9".
    std::sort(expected.begin(), expected.end(), key_less);
    Pairs shuffled = pairs;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    Pairs reversed(expected.rbegin(), expected.rend());
    for (const Pairs* arrivals : {&shuffled, &expected, &reversed}) {
        reset_app_state();
        add_all(*arrivals);
        add_all(*arrivals);  // every second arrival is a duplicate
        ASSERT_EQ(list_pairs(), expected);
        ASSERT_EQ(app.track_count, 40000);
    }
}

TEST(ConvertListUnderscores, TurnsEveryUnderscoreIntoABlank) {
    reset_app_state();
    add_track("My_Song_", "The_Band");
    convert_list_underscores();
    // The blank made from a trailing underscore stays; it is not trimmed.
    EXPECT_EQ(list_pairs(), (Pairs{{"My Song ", "The Band"}}));
}

TEST(ConvertListUnderscores, PutsTheListBackInOrderAndDropsLaterEqualPairs) {
    reset_app_state();
    add_all({{"Track_2", "X"}, {"Track1", "X"}, {"my_song", "X"}, {"My Song", "x"}});
    // "my_song" arrived first, but a blank (0x20) sorts before an underscore (0x5F), so "My Song"
    // stands earlier in the list. That place, not arrival, decides which of the two survives the
    // conversion.
    ASSERT_EQ(list_pairs(),
              (Pairs{{"My Song", "x"}, {"my_song", "X"}, {"Track1", "X"}, {"Track_2", "X"}}));
    convert_list_underscores();
    // "Track 2" now sorts before "Track1"; "my song" by "X" equals the earlier "My Song".
    EXPECT_EQ(list_pairs(), (Pairs{{"My Song", "x"}, {"Track 2", "X"}, {"Track1", "X"}}));
    EXPECT_EQ(app.track_count, 3);
    // Insertions after the conversion find their place and their duplicates as before.
    add_all({{"MY SONG", "X"}, {"Track 1", "X"}, {"track 2", "x"}, {"A", "X"}});
    EXPECT_EQ(
        list_pairs(),
        (Pairs{{"A", "X"}, {"My Song", "x"}, {"Track 1", "X"}, {"Track 2", "X"}, {"Track1", "X"}}));
    // Two of the four arrivals, "MY SONG" and "track 2", equal tracks already there, so the count
    // goes from 3 to 5.
    EXPECT_EQ(app.track_count, 5);
}

TEST(ConvertListUnderscores, StatusLineShowsTheSmallerCountCleanly) {
    start_fresh_screen();
    for (int i = 0; i < 9; ++i)
        add_track("Song " + std::to_string(i), "Band");
    // Distinct from "Song 0" until the conversion makes the two equal, which takes the count from
    // 10 to 9 and the number from two digits to one.
    add_track("Song_0", "Band");
    ASSERT_EQ(text_at(3, 4, 25), "Total Tracks In List: 10 ");
    convert_list_underscores();
    EXPECT_EQ(app.track_count, 9);
    // The second digit of the old "10" must be overwritten with a blank; otherwise the line would
    // read 90.
    EXPECT_EQ(text_at(3, 4, 25), "Total Tracks In List: 9  ");
    // The 24 cells are the 22 of the label and the two that held "10", so the blanked digit keeps
    // its attribute as well.
    EXPECT_EQ(row_attrs(4).substr(2, 24), std::string(24, 'y'));
}

TEST(ConvertListUnderscores, RandomListsEndSortedAndUniqueUnderBothMethods) {
    for (SortMethod method : {SORT_BY_TITLE, SORT_BY_ARTIST}) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            std::mt19937 random(seed);
            Pairs arrivals = random_pairs(random, 300);
            reset_app_state();
            app.sort_method = method;
            add_all(arrivals);
            // What the conversion must leave: the list converted, stably sorted, the later of
            // equal pairs dropped.
            Pairs converted = list_pairs();
            for (Pair& pair : converted) {
                std::replace(pair.first.begin(), pair.first.end(), '_', ' ');
                std::replace(pair.second.begin(), pair.second.end(), '_', ' ');
            }
            // The input is in list order, not arrival order, so the pair that stood earlier in the
            // list is the one kept.
            Pairs expected = sorted_unique(converted, method);
            convert_list_underscores();
            ASSERT_EQ(list_pairs(), expected) << "seed " << seed;
            ASSERT_EQ(app.track_count, static_cast<int32_t>(expected.size()));
            // And later insertions behave as the walk does on that list.
            Pairs more = random_pairs(random, 200);
            add_all(more);
            // The walk continues on `expected`, which is already sorted and unique, as the walk
            // requires. Underscores in the new pairs stay, since no conversion follows.
            for (const Pair& pair : more)
                walk_insert(expected, pair, method);
            ASSERT_EQ(list_pairs(), expected) << "seed " << seed;
        }
    }
}

TEST(ClearTrackList, EmptiesTheListForAFreshStart) {
    reset_app_state();
    add_all({{"B", "X"}, {"A", "X"}});
    clear_track_list();
    EXPECT_EQ(app.track_head, nullptr);
    EXPECT_EQ(app.track_count, 0);
    // Adding "B" again shows that the cleared track no longer counts as a duplicate, and "A" must
    // not come back.
    add_all({{"C", "X"}, {"B", "X"}});
    EXPECT_EQ(list_pairs(), (Pairs{{"B", "X"}, {"C", "X"}}));
}

TEST(PackTrackList, LaysAScatteredListOutInListOrderAndKeepsItWhole) {
    // Scrambled arrivals under both methods, with a text long enough for a chunk of its own;
    // after packing, the list, its count and later insertions (duplicates among them) behave
    // as before, and a walk along `next` mostly steps to the bytes right after each node.
    for (SortMethod method : {SORT_BY_TITLE, SORT_BY_ARTIST}) {
        reset_app_state();
        app.sort_method = method;
        Pairs arrivals;
        // The unsigned product wraps around, and as the multiplier is odd, different values of i
        // give different titles. The titles therefore arrive far from sorted, yet without
        // duplicates.
        for (unsigned i = 0; i < 30000; ++i)
            arrivals.emplace_back("Song " + std::to_string(i * 2654435761u),
                                  "Band " + std::to_string(i % 41));
        arrivals.emplace_back(std::string(100000, 'L'), "Long");
        add_all(arrivals);
        Pairs before = list_pairs();
        pack_track_list();
        ASSERT_EQ(list_pairs(), before);
        ASSERT_EQ(app.track_count, static_cast<int32_t>(before.size()));

        int jumps = 0;
        for (const TrackNode* node = app.track_head; node->next; node = node->next) {
            // Relies on the artist being the last text stored after its node; the 1 steps over the
            // closing NUL.
            const char* end_of_texts = node->artist + std::string_view(node->artist).size() + 1;
            ptrdiff_t gap = reinterpret_cast<const char*>(node->next) - end_of_texts;
            // A gap smaller than the node's alignment is only padding: with an alignment of 8,
            // texts ending at offset 45 put the next node at 48, a gap of 3. A negative or larger
            // gap counts as a jump, and the few allowed below leave room for changes of chunk.
            if (gap < 0 || gap >= static_cast<ptrdiff_t>(alignof(TrackNode))) ++jumps;
        }
        EXPECT_LE(jumps, 4) << "nodes not laid out in list order";

        const TrackNode* head = app.track_head;
        pack_track_list();  // a packed list is left as it is
        EXPECT_EQ(app.track_head, head);

        // "Song 0" by "Band 0" repeats the arrival for i = 0. By title, "Aaa" goes to the front
        // and "Zzz" to the end; by artist, "New" sorts after "Band ..." and "Long", so both go to
        // the end.
        Pairs more = {{"Song 0", "Band 0"}, {"SONG 1", "band 0"}, {"Aaa", "New"}, {"Zzz", "New"}};
        Pairs expected = before;
        for (const Pair& pair : more)
            walk_insert(expected, pair, method);
        add_all(more);
        EXPECT_EQ(list_pairs(), expected);
        EXPECT_EQ(track_list_fault(), "");
    }
    // Leaves no list of some 30000 tracks behind in the shared state.
    reset_app_state();
}

// The writers trust the list's word that every name is valid UTF-8 without a control byte.
TEST(TrackListHasOddBytes, TellsWhenSomeNameHoldsAControlOrABadByte) {
    // 0xC3 needs a continuation byte after it, 0xA9 is one without a lead, and 0xC0 0xAF spells
    // 0x2F in two bytes although it fits in one.
    struct Case {
        const char* what;
        Pair odd;
    } cases[] = {
        {"a line feed in a title", {"Line\nBreak", "Band"}},
        {"DEL in an artist", {"Song", "Band\x7F"}},
        {"a lone lead byte", {"Caf\xC3", "Band"}},
        {"a continuation byte alone", {"Song", "\xA9"}},
        {"an overlong form", {"\xC0\xAF", "Band"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_app_state();
        // Valid characters of two, three and four bytes, to show that a byte from 0x80 is not odd
        // in itself.
        add_all({{"Caf\xC3\xA9", "Bj\xC3\xB6rk"}, {"\xE5\x9D\x82", "\xF0\x9F\x8E\xB5"}});
        EXPECT_FALSE(track_list_has_odd_bytes());
        add_track(c.odd.first, c.odd.second);
        EXPECT_TRUE(track_list_has_odd_bytes());
        // Valid names added later, and the packing after them, must not make the list forget the
        // odd one; the answer turns false again once the list is cleared.
        add_track("Zzz", "Scattered");
        add_track("Aaa", "Scattered");
        pack_track_list();
        EXPECT_TRUE(track_list_has_odd_bytes());
        clear_track_list();
        EXPECT_FALSE(track_list_has_odd_bytes());
    }
}
