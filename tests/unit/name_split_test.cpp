/*
 * Runs file names through the check against a search format and through the split into title and
 * artist, for the presets, for custom formats and for audio endings other than ".mp3". The format
 * goes in through the shared `app`, so it has to be set there before a name is checked or split.
 * Results come back either as the first track of the list in `app` or in a TrackPair. Because
 * `app` outlives each test, it is reset before each row of the first table and at the end of the
 * last test.
 */
#include <gtest/gtest.h>

#include <string>

#include "melodex.h"
#include "tracks/folder_walk.h"
#include "tracks/name_split.h"
#include "tracks/search_format.h"

namespace {

// Keys count from 1 and the array from 0, so preset(1) reads FORMAT_PRESETS[0]. The key is not
// checked: 0 would read before the array.
SearchFormat preset(int key) {
    return preset_format(FORMAT_PRESETS[key - 1]);
}

// `title` and `artist` are compared only when `accepted` is true; refused rows leave them empty.
struct SplitCase {
    const char* why;
    SearchFormat format;
    std::string name;
    bool accepted;
    std::string title;
    std::string artist;
};

// Used for both parts of one row, where a "y" added to the title makes it 201 characters against
// 200, so swapped parts would show.
const std::string LONG_PART(200, 'x');

}  // namespace

TEST(NameSplit, AcceptsAndSplitsAsTheFormatSays) {
    // Positions count from 0. In "abXbY.mp3" the separator "b" is first found at 1, but part one
    // starts at 2, after the prefix: length -1, refused. In "A--x.mp3" part two would start at 3
    // while the suffix "-x.mp3" is found at 2: again -1. A length of 0, as in "A--.mp3", is
    // accepted.
    const SplitCase cases[] = {
        {"preset 1", preset(1), "Morning Rain - The Lanterns.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"preset 2", preset(2), "The Lanterns - Morning Rain.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"preset 3", preset(3), "(Morning Rain)The Lanterns.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"preset 4", preset(4), "(The Lanterns)Morning Rain.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"preset 5", preset(5), "(Morning Rain)-The Lanterns.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"preset 6", preset(6), "(The Lanterns)-Morning Rain.mp3", true, "Morning Rain",
         "The Lanterns"},
        {"the first separator splits", preset(1), "Morning Rain - The Lanterns - Live.mp3", true,
         "Morning Rain", "The Lanterns - Live"},
        {"no separator", preset(1), "Morning Rain-The Lanterns.mp3", false, "", ""},
        {".mp3 in any letter case", preset(1), "Morning Rain - The Lanterns.MP3", true,
         "Morning Rain", "The Lanterns"},
        {".Mp3 in a custom format", SearchFormat{"[", "] by ", " (hq).mp3", TITLE_FIRST},
         "[Fog] by Moths (hq).Mp3", true, "Fog", "Moths"},
        {"the user's own substring compares exactly",
         SearchFormat{"[", "] by ", " (hq).mp3", TITLE_FIRST}, "[Fog] by Moths (HQ).mp3", false, "",
         ""},
        {"the first suffix in any case ends part two", preset(1), "Rain - Owls.MP3 (copy).mp3",
         true, "Rain", "Owls"},
        {"suffix before the separator", preset(1), "Intro.mp3 - The Lanterns.mp3", false, "", ""},
        {"the first suffix ends part two", preset(1), "Morning Rain - The Lanterns.mp3 (copy).mp3",
         true, "Morning Rain", "The Lanterns"},
        {"empty part one", preset(1), " - The Lanterns.mp3", true, "", "The Lanterns"},
        {"empty part two", preset(3), "(Morning Rain).mp3", true, "Morning Rain", ""},
        {"must begin with the prefix", preset(3), "Morning Rain (The Lanterns).mp3", false, "", ""},
        {"leading blank kept", preset(3), "(Morning Rain) The Lanterns.mp3", true, "Morning Rain",
         " The Lanterns"},
        {"preset 3 keeps the dash", preset(3), "(Morning Rain)-The Lanterns.mp3", true,
         "Morning Rain", "-The Lanterns"},
        {"preset 5 needs its dash", preset(5), "(Morning Rain)The Lanterns.mp3", false, "", ""},
        {"parts of 200 characters", preset(2), LONG_PART + " - " + LONG_PART + "y.mp3", true,
         LONG_PART + "y", LONG_PART},
        {"bytes as they are", preset(1), "Caf\xC3\xA9_Song - \x81\xFF.mp3", true,
         "Caf\xC3\xA9_Song", "\x81\xFF"},
        // Custom formats that would give a part of negative length.
        {"separator inside the prefix", SearchFormat{"ab", "b", ".mp3", TITLE_FIRST}, "abXbY.mp3",
         false, "", ""},
        {"suffix inside the separator", SearchFormat{"", "--", "-x.mp3", TITLE_FIRST}, "A--x.mp3",
         false, "", ""},
        {"suffix right after the separator", SearchFormat{"", "--", ".mp3", TITLE_FIRST}, "A--.mp3",
         true, "A", ""},
        {"separator right after the prefix", SearchFormat{"(", ")", ".mp3", ARTIST_FIRST}, "().mp3",
         true, "", ""},
        {"suffix may be .mp3 alone, with % in the texts",
         SearchFormat{"%s", "%n", ".mp3", ARTIST_FIRST}, "%sA%nB.mp3", true, "B", "A"},
    };
    for (const SplitCase& c : cases) {
        // An empty list for each row, so that the head below can only be the track this row added.
        reset_app_state();
        app.search_format = c.format;
        EXPECT_EQ(name_matches_format(c.name), c.accepted) << c.why;
        if (!c.accepted) continue;
        split_and_add_name(c.name);
        // The next lines read through this pointer, so a null ends the whole test here, rows still
        // to come included.
        ASSERT_NE(app.track_head, nullptr) << c.why;
        EXPECT_EQ(app.track_head->title, c.title) << c.why;
        EXPECT_EQ(app.track_head->artist, c.artist) << c.why;
        EXPECT_EQ(app.track_count, 1) << c.why;
    }
}

// Calls the split without asking name_matches_format first, so the split has to refuse the name by
// itself.
TEST(NameSplit, ARefusedNameAddsNothing) {
    reset_app_state();
    app.search_format = SearchFormat{"ab", "b", ".mp3", TITLE_FIRST};
    split_and_add_name("abXbY.mp3");
    EXPECT_EQ(app.track_head, nullptr);
    EXPECT_EQ(app.track_count, 0);
}

// With every format listed, the listing takes each audio ending in any letter case and the
// format's ".mp3" stands for the name's own ending; with the choice off nothing changes.
TEST(NameSplit, OtherFormatsTakeTheNamesOwnEnding) {
    // An empty `title` means that the split refuses the name. ".ogg" is such a row: it is listed,
    // but has no separator to split at.
    struct Case {
        std::string name;
        bool listed_all;    // listed with every format
        bool listed_mp3;    // listed with the choice off
        std::string title;  // with every format, format 2 ("" when refused)
    };
    // Only the last ending counts: "a.mp3.flac" keeps "a.mp3" as its title, and "Tune.flac.bak" is
    // not listed.
    const Case cases[] = {
        {"Nina Simone - Feeling Good.flac", true, false, "Feeling Good"},
        {"Nina Simone - Feeling Good.mp3", true, true, "Feeling Good"},
        {"Nina Simone - Song.FLAC", true, false, "Song"},
        {"Nina Simone - song.Opus", true, false, "song"},
        {"Nina Simone - a.mp3.flac", true, false, "a.mp3"},
        {"Nina Simone - Tune.M4B", true, false, "Tune"},
        {"Nina Simone - Tune.aif", true, false, "Tune"},
        {"Nina Simone - Tune.wv", true, false, "Tune"},
        {"Nina Simone - Tune.flac.bak", false, false, ""},
        {"Nina Simone - Tune.mp4", false, false, ""},
        {".ogg", true, false, ""},
    };
    // Artist first, and the same for each row; the loop switches only `all_formats`.
    app.search_format = preset(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_listing_name(c.name, true), c.listed_all);
        EXPECT_EQ(is_listing_name(c.name, false), c.listed_mp3);
        if (!c.listed_all) continue;
        // is_listing_name gets the choice as an argument, but split_name has no such parameter, so
        // the choice is set in `app` around the call.
        app.all_formats = 1;
        TrackPair pair;
        bool split = split_name(c.name, pair);
        EXPECT_EQ(split, !c.title.empty());
        if (split) {
            EXPECT_EQ(pair.title, c.title);
            EXPECT_EQ(pair.artist, "Nina Simone");
        }
        app.all_formats = 0;
        // Names that contain ".mp3" are left out, since the format's suffix can be found in them
        // even with the choice off: "a.mp3.flac" would end part two at its inner ".mp3".
        if (!c.listed_mp3 && c.name.find(".mp3") == std::string::npos) {
            EXPECT_FALSE(split_name(c.name, pair)) << "the choice is off";
        }
    }
    // A custom format's own text still compares exactly before the ending it stands for.
    app.all_formats = 1;
    // The ".mp3" at the end of this suffix gives way to ".Ogg", while " (hq)" before it must match
    // letter for letter.
    app.search_format = SearchFormat{"[", "] by ", " (hq).mp3", TITLE_FIRST};
    TrackPair pair;
    EXPECT_TRUE(split_name("[Fog] by Moths (hq).Ogg", pair));
    EXPECT_EQ(pair.artist, "Moths");
    EXPECT_FALSE(split_name("[Fog] by Moths (HQ).ogg", pair));
    // Puts the format and the choice back, so that later tests do not inherit them.
    reset_app_state();
}
