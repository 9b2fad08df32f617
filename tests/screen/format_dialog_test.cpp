/*
 * Feeds scripted keystrokes to the format dialog, then compares the settings in the shared `app`
 * object, the log and the screen with what those keys should leave. A test takes a fresh screen
 * first, sets any starting values, queues its keys and only then runs the dialog. Scripts that
 * finish the dialog are checked through its final state. Scripts that stop short leave it waiting
 * for a key, and the `script_end_` readers look at the screen of that moment.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "tracks/search_format.h"

namespace {

// The comparison covers the three texts and the order, so a half-stored format counts as
// different.
bool same_format(const SearchFormat& a, const SearchFormat& b) {
    return a.prefix == b.prefix && a.separator == b.separator && a.suffix == b.suffix &&
           a.name_order == b.name_order;
}

const char* const CLOSED = "screens/main_screen_closed.txt";
// The format that key 3 stores also serves as the starting value for the cancelled runs. Their
// scripts press 2 or 7, so a format stored too early shows up: key 2 would empty the prefix and
// reverse the order.
const SearchFormat PRESET_3{"(", ")", ".mp3", TITLE_FIRST};
// Alt+N's scan code is the code of "1", Alt+2's the code of "y".
const std::string ALT_N{static_cast<char>(KEY_PREFIX_FUNCTION), SCAN_ALT_Z + 5};
// Braces make a string of these two characters. Parentheses would select the constructor that
// takes a count and a character.
const std::string ALT_2{static_cast<char>(KEY_PREFIX_FUNCTION), SCAN_ALT_1 + 1};

}  // namespace

TEST(FormatDialog, PaintsTheMenuAndAsksAtThirtyEight) {
    start_fresh_screen();
    // With no keys at all, the first read finds the script empty, so the picture is the menu
    // before any input.
    script_keys("");
    run_format_dialog();
    std::string picture;
    // Each line joins the 80 columns of text with the row's attributes, so a change of colour
    // alone also fails the comparison.
    for (int row = 5; row <= 20; ++row)
        picture += script_end_text_at(1, row, 80) + "|" + script_end_row_attrs(row) + "\n";
    EXPECT_EQ(compare_golden("format_dialog_menu.txt", picture), "");
    EXPECT_TRUE(script_end_cursor_visible());
    EXPECT_EQ(script_end_cursor_column(), 38);
}

TEST(FormatDialog, EachWayOutLeavesExactlyItsEffects) {
    // The flags hold 0 or 1, so -1 cannot be mistaken for an expected value.
    const int UNCHANGED = -1;
    struct WayOut {
        const char* name;
        std::string keys;
        // The custom answers "[", "] ", "x" and "2" become prefix, separator, suffix "x.mp3" and
        // artist first: the dialog adds ".mp3" to the typed suffix itself.
        SearchFormat format;
        // Both answers are stored only when ENTER accepts the confirmation bar. ESC at the bar
        // drops them, but cancelling the custom dialog afterwards keeps them, because the bar was
        // already accepted.
        int convert_underscores;
        int read_tags;
        // ESC at the bar clears this flag, while the earlier exits and a cancelled custom dialog
        // leave it alone.
        int format_chosen;
        int format_confirmed;
        const char* screen;  // the main screen it leaves, the log repainted
    } ways[] = {
        {"ESC at the format key", keys::ESC, PRESET_3, UNCHANGED, UNCHANGED, UNCHANGED, 0, CLOSED},
        {"ESC at the underscore question", "2" + keys::ESC, PRESET_3, UNCHANGED, UNCHANGED,
         UNCHANGED, 0, CLOSED},
        {"ESC at the tags question", "2y" + keys::ESC, PRESET_3, UNCHANGED, UNCHANGED, UNCHANGED, 0,
         CLOSED},
        {"ESC at the confirmation bar", "2yy" + keys::ESC, PRESET_3, UNCHANGED, UNCHANGED, 0, 0,
         CLOSED},
        // "Search Format Set To "artist - title.mp3"" logged
        {"ENTER with a preset", "2yn" + keys::ENTER, SearchFormat{"", " - ", ".mp3", ARTIST_FIRST},
         1, 0, 1, 1, "screens/format_set_preset.txt"},
        {"option 7, custom dialog cancelled", "7YY" + keys::ENTER + keys::ESC, PRESET_3, 1, 1,
         UNCHANGED, 0, CLOSED},
        {"option 7, custom dialog confirmed",
         "7nn" + keys::ENTER + "[" + keys::ENTER + "] " + keys::ENTER + "x" + keys::ENTER + "2" +
             keys::ENTER,
         // "Search Format Set To "[artist] titlex.mp3"" logged
         SearchFormat{"[", "] ", "x.mp3", ARTIST_FIRST}, 0, 0, 1, 1,
         "screens/format_set_custom.txt"},
    };
    for (const WayOut& way : ways) {
        // Running each way from 0 and from 1 separates a flag that was left alone from one that
        // was stored with the value it already had.
        for (int before : {0, 1}) {
            SCOPED_TRACE(std::string(way.name) + (before ? ", flags set before" : ", flags clear"));
            start_fresh_screen();
            app.search_format = PRESET_3;
            app.convert_underscores = static_cast<uint8_t>(before);
            app.read_tags = static_cast<uint8_t>(before);
            app.format_chosen = static_cast<uint8_t>(before);
            // Starting from 1 proves that even an immediate ESC resets the flag to 0.
            app.format_confirmed = 1;
            script_keys(way.keys);
            run_format_dialog();
            EXPECT_EQ(script_underflows(), 0);
            EXPECT_TRUE(same_format(app.search_format, way.format));
            EXPECT_EQ(app.convert_underscores,
                      way.convert_underscores == UNCHANGED ? before : way.convert_underscores);
            EXPECT_EQ(app.read_tags, way.read_tags == UNCHANGED ? before : way.read_tags);
            EXPECT_EQ(app.format_chosen,
                      way.format_chosen == UNCHANGED ? before : way.format_chosen);
            EXPECT_EQ(app.format_confirmed, way.format_confirmed);
            EXPECT_EQ(compare_golden(way.screen, screen_snapshot()), "");
            EXPECT_FALSE(cursor_visible());
        }
    }
}

TEST(FormatDialog, EveryPresetStoresItsFormatAndLogsItsText) {
    struct Preset {
        char key;
        SearchFormat format;
        const char* logged;
    } presets[] = {
        {'1', {"", " - ", ".mp3", TITLE_FIRST}, "Search Format Set To \"title - artist.mp3\""},
        {'2', {"", " - ", ".mp3", ARTIST_FIRST}, "Search Format Set To \"artist - title.mp3\""},
        {'3', {"(", ")", ".mp3", TITLE_FIRST}, "Search Format Set To \"(title)artist.mp3\""},
        {'4', {"(", ")", ".mp3", ARTIST_FIRST}, "Search Format Set To \"(artist)title.mp3\""},
        {'5', {"(", ")-", ".mp3", TITLE_FIRST}, "Search Format Set To \"(title)-artist.mp3\""},
        {'6', {"(", ")-", ".mp3", ARTIST_FIRST}, "Search Format Set To \"(artist)-title.mp3\""},
    };
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.key);
        start_fresh_screen();
        // The count constructor turns the key into a string first; adding a `char` to a literal
        // would only move the pointer. Answering "nn" keeps ", Tags First" out of the message.
        script_keys(std::string(1, preset.key) + "nn" + keys::ENTER);
        run_format_dialog();
        EXPECT_TRUE(same_format(app.search_format, preset.format));
        EXPECT_EQ(app.message_log.rows[10], preset.logged);
        // The blanks up to 73 columns matter: the first message has 41 characters, so 32 blanks
        // must have replaced what the dialog drew there.
        EXPECT_EQ(text_at(5, 17, 73),
                  preset.logged + std::string(73 - std::string(preset.logged).size(), ' '));
    }
}

TEST(FormatDialog, TagsFirstIsLoggedAndLongFormatsGiveWayToIt) {
    start_fresh_screen();
    script_keys("2nY" + keys::ENTER);
    run_format_dialog();
    EXPECT_EQ(app.read_tags, 1);
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"artist - title.mp3\", Tags First");

    // Prefix, separator and suffix alone come to 67 characters (40 + 3 + 24), before the names and
    // the fixed wording. The cut takes the end of the format and its closing quote, so the tags
    // note survives.
    SearchFormat long_format{std::string(40, 'a'), " - ", std::string(20, 'b') + ".mp3"};
    std::string logged = format_set_message(long_format, true);
    EXPECT_TRUE(logged.ends_with("..., Tags First")) << logged;
    EXPECT_EQ(logged.size(), size_t{LOG_TEXT_LIMIT});
}

TEST(FormatDialog, RefusedKeysOnlyBlankTheirField) {
    start_fresh_screen();
    // Digits outside 1-7, a letter, F1 and Alt+N (whose scan code is the code of "1") at the
    // format key; "x" and Alt+2 (scan code 121, "y") at the question; a letter at the bar.
    script_keys("08a" + keys::F(1) + ALT_N + "3" + "x" + ALT_2);
    run_format_dialog();
    EXPECT_EQ(script_end_text_at(38, 16, 1), "3");
    EXPECT_EQ(script_end_text_at(67, 17, 1), " ");
    // `substr` counts from 0, so index 66 is column 67, the answer field just after the 52-column
    // question.
    EXPECT_EQ(script_end_row_attrs(17).substr(66, 1), "b");
    EXPECT_EQ(script_end_text_at(15, 17, 52),
              "Do You Wish To Convert Underscores To Spaces? (Y/N):");

    start_fresh_screen();
    script_keys("08a" + keys::F(1) + ALT_N + "3" + "x" + ALT_2 + "N" + "x" + ALT_2 + "n" + "q" +
                keys::ENTER);
    run_format_dialog();
    EXPECT_EQ(script_underflows(), 0);
    // If the second byte of Alt+N were read as a key of its own, it would be "1" and preset 1
    // would be stored.
    EXPECT_TRUE(same_format(app.search_format, PRESET_3));
    // Likewise, a leaked second byte of Alt+2 would answer "y" and store 1 here.
    EXPECT_EQ(app.convert_underscores, 0);
    EXPECT_EQ(app.format_confirmed, 1);
}

TEST(FormatDialog, ConfirmationBarShowsUnderTheQuestion) {
    start_fresh_screen();
    script_keys("5Yy");
    run_format_dialog();
    EXPECT_EQ(script_end_text_at(23, 19, 38), "[ESC To Cancel]    [ENTER To Continue]");
    // The answer is echoed in the case it was typed, here a capital and below a small letter.
    EXPECT_EQ(script_end_text_at(67, 17, 1), "Y");
    EXPECT_EQ(script_end_text_at(15, 18, 53),
              "Read Titles And Artists From File Tags First? (Y/N):y");
    EXPECT_FALSE(script_end_cursor_visible());
}
