/*
 * Drives the path pattern dialog with scripted keys and checks what it paints, stores and leaves
 * behind. The last case calls run_path_pattern_dialog() directly, so its scripts hold no menu
 * keys; the others come through the format dialog with option_eight(). Once a run is over the
 * dialog has closed, so a look at it in mid-run needs a script that ends there or a capture armed
 * beforehand. start_fresh_screen() comes before a test sets app, since it resets that state.
 */
#include <gtest/gtest.h>

#include <string>

#include "melodex.h"
#include "support/screen_fixture.h"
#include "tracks/path_pattern_dialog.h"
#include "tracks/search_format.h"

namespace {

const SearchFormat OLD_FORMAT{"(", ")-", ".mp3", ARTIST_FIRST};
const std::string ALBUM_LAYOUT = "%artist%/%album%/%track% - %title%";

// Option 8 from the format dialog, with `underscores` at the underscore question and no to
// the tags question.
std::string option_eight(const std::string& underscores, const std::string& pattern_keys) {
    return "8" + underscores + "n" + keys::ENTER + pattern_keys;
}

// Reads the screen kept when the script ran out, not the grid now. Text and attribute letters
// share a line, so a golden difference shows a wrong colour beside its text.
std::string box_picture(int first_row, int last_row) {
    std::string picture;
    for (int row = first_row; row <= last_row; ++row)
        picture += script_end_text_at(1, row, 80) + "|" + script_end_row_attrs(row) + "\n";
    return picture;
}

}  // namespace

TEST(PathPatternDialog, ExplainsThePlaceholdersAndAsksForThePattern) {
    start_fresh_screen();
    script_keys(option_eight("n", "%artist%"));
    run_format_dialog();
    EXPECT_EQ(compare_golden("path_pattern_field.txt", box_picture(5, 20)), "");
    EXPECT_TRUE(script_end_cursor_visible());
    // The field starts at column 15 and "%artist%" fills 8 cells: 15 + 8 = 23.
    EXPECT_EQ(script_end_cursor_column(), 23);
}

TEST(PathPatternDialog, StoresThePatternAndLogsIt) {
    start_fresh_screen();
    app.search_format = OLD_FORMAT;
    // The first ENTER ends the field, the second confirms; up to the second, ESC would still
    // cancel.
    script_keys(option_eight("y", ALBUM_LAYOUT + keys::ENTER + keys::ENTER));
    run_format_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.search_format.pattern, ALBUM_LAYOUT);
    // Four placeholders and the three texts between them: "/", "/" and " - ".
    EXPECT_EQ(app.search_format.pattern_pieces.size(), 7u);
    EXPECT_EQ(app.format_confirmed, 1);
    EXPECT_EQ(app.format_chosen, 1);
    EXPECT_EQ(app.convert_underscores, 1);
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"" + ALBUM_LAYOUT + "\"");
    EXPECT_FALSE(cursor_visible());
}

// A pattern that breaks a rule is refused in the red box and stays in the field, where it is
// mended; the box and the field come back whole.
TEST(PathPatternDialog, RefusesABrokenPatternAndKeepsItToBeMended) {
    const std::string broken = "%artist%%title%";
    const std::string before_box_enter = option_eight("n", broken + keys::ENTER);
    start_fresh_screen();
    script_keys(before_box_enter + keys::ENTER);
    // The index is 0-based, so the size of the keys before it names the ENTER that closes the red
    // box; the capture shows the box still open.
    capture_screen_before_value(before_box_enter.size());
    run_format_dialog();
    const std::string box = captured_screen();
    EXPECT_EQ(snapshot_text_at(box, 15, 12, 53),
              "**ERROR** %artist% and %title% need text between them");
    // A snapshot holds 25 text rows and then 25 attribute rows, so row 12 + 25 has the colours of
    // row 12.
    EXPECT_EQ(snapshot_text_at(box, 15, 12 + 25, 1), "r");  // white on red
    // Back in the field, the text kept and the cursor after it.
    EXPECT_EQ(script_end_text_at(15, 17, 45), broken + std::string(30, ' '));
    EXPECT_EQ(script_end_cursor_column(), 15 + static_cast<int>(broken.size()));
    EXPECT_EQ(script_end_text_at(15, 7, 53),
              "A path pattern reads the folders above a file as well");
    EXPECT_EQ(app.format_confirmed, 0);

    start_fresh_screen();
    app.search_format = OLD_FORMAT;
    // Seven backspaces take off "%title%" and leave "%artist%", to which the script adds " -
    // %title%".
    std::string mend(7, static_cast<char>(KEY_BACKSPACE_VALUE));
    script_keys(before_box_enter + keys::ENTER + mend + " - %title%" + keys::ENTER + keys::ENTER);
    run_format_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.search_format.pattern, "%artist% - %title%");
    EXPECT_EQ(app.message_log.rows[10], "Search Format Set To \"%artist% - %title%\"");
}

TEST(PathPatternDialog, EscAtEveryStepChangesNothing) {
    const std::string ways[] = {
        keys::ESC,
        "%art" + keys::ESC,
        keys::ENTER + keys::ESC,  // an empty pattern is asked for again
        ALBUM_LAYOUT + keys::ENTER + keys::ESC,
        "%x%" + keys::ENTER + keys::ENTER + keys::ESC,
    };
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        start_fresh_screen();
        app.search_format = OLD_FORMAT;
        script_keys(way);
        EXPECT_EQ(run_path_pattern_dialog(), 0);
        // No underflow means that the script's own ESC closed the dialog, not a key supplied after
        // the script ran out.
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.search_format.separator, ")-");
        EXPECT_TRUE(app.search_format.pattern.empty());
        EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
        EXPECT_FALSE(cursor_visible());
    }
}
