/*
 * Drives the custom format dialog with scripted keys and checks the format it stores, what it
 * paints and what is logged. The keys follow the dialog's steps: three substrings, the order key 1
 * or 2, then ENTER at the bar. Some tests call the dialog directly and use its result, 1 for
 * accepted and 0 for left; others go through option 7 of the format dialog, which also writes the
 * log line. Where a script stops early, the script_end_ functions give the screen as it stood when
 * the keys ran out. Start a fresh screen before setting a format or a script.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "tracks/custom_format_dialog.h"
#include "tracks/search_format.h"

namespace {

// With an empty text this is a bare ENTER, which submits the field blank.
std::string typed(const std::string& text) {
    return text + keys::ENTER;
}

// Compares the three substrings and the order only; the pattern members of SearchFormat are left
// out.
bool same_format(const SearchFormat& a, const SearchFormat& b) {
    return a.prefix == b.prefix && a.separator == b.separator && a.suffix == b.suffix &&
           a.name_order == b.name_order;
}

// Both rows are included. Each line holds the 80 columns of text, a bar and the row's attributes,
// so a golden file catches a wrong colour as well as a wrong character.
std::string box_picture(int first_row, int last_row) {
    std::string picture;
    for (int row = first_row; row <= last_row; ++row)
        picture += script_end_text_at(1, row, 80) + "|" + script_end_row_attrs(row) + "\n";
    return picture;
}

// Differs in all four parts from what the ESC scripts enter, so a format stored halfway would be
// noticed.
const SearchFormat OLD_FORMAT{"(", ")-", ".mp3", ARTIST_FIRST};

// Runs option 7 from the format dialog, answering "n" to the underscore question.
void run_option_seven(const std::string& custom_keys) {
    script_keys("7nn" + keys::ENTER + custom_keys);
    run_format_dialog();
}

}  // namespace

TEST(CustomFormatDialog, ExplainsAndAsksForTheFirstSubstring) {
    start_fresh_screen();
    script_keys("");
    run_custom_format_dialog();
    EXPECT_EQ(compare_golden("custom_format_first_field.txt", box_picture(5, 20)), "");
    EXPECT_TRUE(script_end_cursor_visible());
    EXPECT_EQ(script_end_cursor_column(), 15);
}

TEST(CustomFormatDialog, ShowsTheOrderChoiceAndThePreviewBeforeItsBar) {
    start_fresh_screen();
    // No ENTER follows the order key, so the keys run out at the bar, with the preview painted and
    // the cursor hidden.
    script_keys(typed("[") + typed("] ") + typed("x") + "2");
    run_custom_format_dialog();
    EXPECT_EQ(compare_golden("custom_format_preview.txt", box_picture(5, 20)), "");
    EXPECT_FALSE(script_end_cursor_visible());
}

TEST(CustomFormatDialog, EmptyOuterSubstringsAndADashMakePresetOne) {
    start_fresh_screen();
    app.search_format = OLD_FORMAT;
    // The third substring is empty, yet the suffix becomes ".mp3": the dialog appends the
    // extension itself.
    run_option_seven(typed("") + typed(" - ") + typed("") + "1" + keys::ENTER);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_TRUE(same_format(app.search_format, SearchFormat{"", " - ", ".mp3", TITLE_FIRST}));
    // Row 10 of the log is its newest line, the one painted on screen row 17.
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"title - artist.mp3\"");
    EXPECT_EQ(app.format_confirmed, 1);
}

TEST(CustomFormatDialog, AsksForTheSecondSubstringAgainWhileItIsEmpty) {
    start_fresh_screen();
    // The first ENTER accepts an empty first substring; the other two are both spent on the second
    // prompt, which does not let go.
    script_keys(typed("") + typed("") + typed(""));
    EXPECT_EQ(run_custom_format_dialog(), 0);
    // Still at the second prompt, its field blank again.
    EXPECT_EQ(script_end_text_at(15, 15, 45), "Enter Second Substring (must be something):  ");
    EXPECT_EQ(script_end_text_at(15, 17, 45), std::string(45, ' '));
    // Columns count from 1 but the attribute string from 0, so offset 14 is column 15, where the
    // field begins.
    EXPECT_EQ(script_end_row_attrs(17).substr(14, 45), std::string(45, 'b'));

    start_fresh_screen();
    // A single blank counts as something and is accepted as the separator.
    script_keys(typed("") + typed("") + typed(" ") + typed("") + "1" + keys::ENTER);
    EXPECT_EQ(run_custom_format_dialog(), 1);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_TRUE(same_format(app.search_format, SearchFormat{"", " ", ".mp3", TITLE_FIRST}));
}

TEST(CustomFormatDialog, PercentSignsShowAsTyped) {
    start_fresh_screen();
    // Text like this would come out changed, or read arguments that are not there, if it were used
    // as a printf format.
    script_keys(typed("%s") + typed("%d%%") + typed("%n") + "2");
    run_custom_format_dialog();
    EXPECT_EQ(script_end_text_at(31, 17, 24), "%sartist%d%%title%n.mp3 ");

    start_fresh_screen();
    run_option_seven(typed("%s") + typed("%d%%") + typed("%n") + "2" + keys::ENTER);
    EXPECT_TRUE(same_format(app.search_format, SearchFormat{"%s", "%d%%", "%n.mp3", ARTIST_FIRST}));
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"%sartist%d%%title%n.mp3\"");
}

TEST(CustomFormatDialog, EscAtEveryStepChangesNothing) {
    // One way out for each step: the three fields, the second field after an empty try, the order
    // key after a refused one, and the bar.
    const std::string ways[] = {
        keys::ESC,
        typed("a") + keys::ESC,
        typed("a") + typed("") + keys::ESC,
        typed("a") + typed("b") + keys::ESC,
        typed("a") + typed("b") + typed("c") + "x" + keys::ESC,
        typed("a") + typed("b") + typed("c") + "1" + keys::ESC,
    };
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        start_fresh_screen();
        app.search_format = OLD_FORMAT;
        script_keys(way);
        EXPECT_EQ(run_custom_format_dialog(), 0);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_TRUE(same_format(app.search_format, OLD_FORMAT));
        EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
        EXPECT_FALSE(cursor_visible());
    }
}

TEST(CustomFormatDialog, OrderKeyRefusesOtherKeysAndPrefixedKeysWhole) {
    // The second byte equals the digit 2, so a dialog that skipped only the prefix byte would take
    // this key as "artist first".
    const std::string alt_m{static_cast<char>(KEY_PREFIX_FUNCTION), SCAN_ALT_Z + 6};  // Alt+M: "2"
    start_fresh_screen();
    script_keys(typed("a") + typed("b") + typed("c") + "x");
    run_custom_format_dialog();
    EXPECT_EQ(script_end_text_at(29, 12, 1), " ");  // the refused key blanked again
    EXPECT_EQ(script_end_cursor_column(), 29);
    EXPECT_TRUE(script_end_cursor_visible());

    start_fresh_screen();
    script_keys(typed("a") + typed("b") + typed("c") + "x" + alt_m + keys::F(7) + "1");
    run_custom_format_dialog();
    EXPECT_EQ(script_end_text_at(29, 12, 1), "1");
    EXPECT_EQ(script_end_text_at(31, 17, 20), "atitlebartistc.mp3  ");

    start_fresh_screen();
    // Were the second byte read as an answer, the order would already be artist first and the "1"
    // would reach the bar too late.
    script_keys(typed("a") + typed("b") + typed("c") + alt_m + "1" + keys::ENTER);
    EXPECT_EQ(run_custom_format_dialog(), 1);
    EXPECT_EQ(app.search_format.name_order, TITLE_FIRST);
}

TEST(CustomFormatDialog, LongSubstringsAreCutInThePreviewAndTheLog) {
    const std::string a(45, 'a'), b(45, 'b'), c(45, 'c');
    start_fresh_screen();
    script_keys(typed(a) + typed(b) + typed(c) + "1");
    run_custom_format_dialog();
    // The preview has 39 columns, from 31 to 69: 36 letters and the dots fill them, and the frame
    // follows at 70.
    EXPECT_EQ(script_end_text_at(31, 17, 40), std::string(36, 'a') + "...│");

    start_fresh_screen();
    run_option_seven(typed(a) + typed(b) + typed(c) + "1" + keys::ENTER);
    // Only the display is cut; the stored format keeps all 45 characters of each substring.
    EXPECT_TRUE(same_format(app.search_format, SearchFormat{a, b, c + ".mp3", TITLE_FIRST}));
    const std::string logged = app.message_log.rows[10];
    // The cut is at 72 characters: 22 up to the opening quote, 45 letters, "ti" and three dots.
    EXPECT_EQ(logged, "Search Format Set To \"" + a + "ti...");
    EXPECT_EQ(logged.size(), 72u);
    EXPECT_EQ(text_at(5, 17, 73), logged + " ");
}

TEST(CustomFormatDialog, TypedControlBytesShowAsGlyphsInThePreview) {
    // Tab and line feed are typed characters of a field; in the preview each takes one cell
    // and the box stays whole.
    start_fresh_screen();
    script_keys(typed("\t") + typed("\n") + typed("") + "1");
    run_custom_format_dialog();
    // Starts one column before the preview, so a shifted first glyph would show.
    EXPECT_EQ(script_end_text_at(30, 17, 20), " ○title◙artist.mp3  ");
    // The row below must still be blank between its frames at columns 12 and 70, which a line feed
    // really sent to the screen would spoil.
    EXPECT_EQ(script_end_text_at(12, 18, 59), "│" + std::string(57, ' ') + "│");
}

// A preview too wide for the box is cut by columns: a wide character that would straddle the
// cut gives way to a blank before "...", and the frame stays at column 70.
TEST(CustomFormatDialog, APreviewOfWideCharactersKeepsTheFrameInPlace) {
    start_fresh_screen();
    std::string wide;
    for (int i = 0; i < 12; ++i)
        wide += "\xE6\x88\xA6";  // 戦, two columns
    // "xtitle-artist" takes 13 columns and leaves 23 before the "...": the twelfth wide
    // character of the third substring would straddle the cut.
    script_keys(typed("x") + typed("-") + typed(wide) + "1");
    run_custom_format_dialog();
    // Eleven wide characters are 33 bytes but 22 columns: 13 + 22 = 35, the blank makes 36 and the
    // dots 39, so the frame again falls on column 70.
    EXPECT_EQ(script_end_text_at(31, 17, 40),
              "xtitle-artist" + wide.substr(0, 11 * 3) + " ..." + "\u2502");
    EXPECT_EQ(text_cells(script_end_text_at(1, 17, 80)), 80);
}
