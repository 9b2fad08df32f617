/*
 * Runs the sort dialog on scripted keys through its two stages: a field at column 32 that takes t
 * or a in either case, then a bar that waits for ENTER or ESC. Scripts that carry the dialog to
 * its close are checked on app and on the main screen it leaves. Scripts that end early are
 * checked on the screen kept at that moment, through the script_end_ helpers, because the dialog
 * then closes on the keys supplied for an empty script.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "tracks/sort_dialog.h"

namespace {

// The blank at the end pads this label to the 27 characters of ARTIST_LABEL, so that it covers the
// longer one when painted over it.
const char* const TITLE_LABEL = "Sort Method: SORT BY TITLE ";
const char* const ARTIST_LABEL = "Sort Method: SORT BY ARTIST";
const char* const TITLE_LOG = "Sort Method Set To SORT BY TITLE For This Session";
const char* const ARTIST_LOG = "Sort Method Set To SORT BY ARTIST For This Session";

// The main screen a closed dialog leaves (the log repainted): as it started, or with the
// label on row 4 and the log line of the method chosen.
const char* const CLOSED = "screens/main_screen_closed.txt";
const char* const BY_TITLE = "screens/sorted_by_title.txt";
const char* const BY_ARTIST = "screens/sorted_by_artist.txt";

// The snapshot holds attribute letters as well as text, so a wrong colour fails too.
void expect_screen(const char* golden_name) {
    EXPECT_EQ(compare_golden(golden_name, screen_snapshot()), "");
    EXPECT_FALSE(cursor_visible());
}

}  // namespace

TEST(SortDialog, PaintsItsBoxAndWaitsAtThirtyTwo) {
    start_fresh_screen();
    // With an empty script the first read already counts as its end, so the kept screen is the
    // freshly painted box.
    script_keys("");
    run_sort_dialog();
    std::string picture;
    for (int row = 8; row <= 16; ++row)
        picture += script_end_text_at(1, row, 80) + "|" + script_end_row_attrs(row) + "\n";
    EXPECT_EQ(compare_golden("sort_dialog.txt", picture), "");
    EXPECT_TRUE(script_end_cursor_visible());
    EXPECT_EQ(script_end_cursor_column(), 32);
}

TEST(SortDialog, EachAcceptedKeyChoosesItsMethod) {
    struct Choice {
        std::string keys;
        SortMethod method;
        const char* screen;
    } choices[] = {
        {"t", SORT_BY_TITLE, BY_TITLE},
        {"T", SORT_BY_TITLE, BY_TITLE},
        {"a", SORT_BY_ARTIST, BY_ARTIST},
        {"A", SORT_BY_ARTIST, BY_ARTIST},
        {"xa", SORT_BY_ARTIST, BY_ARTIST},
        {"1" + keys::ENTER + "qT", SORT_BY_TITLE, BY_TITLE},
        // F7's scan code is the code of "A": the key is refused whole.
        {keys::F(7) + "t", SORT_BY_TITLE, BY_TITLE},
        {keys::UP + "a", SORT_BY_ARTIST, BY_ARTIST},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.keys);
        start_fresh_screen();
        // Starts from the other method, so a dialog that stores nothing cannot pass.
        app.sort_method = choice.method == SORT_BY_TITLE ? SORT_BY_ARTIST : SORT_BY_TITLE;
        script_keys(choice.keys + "x" + keys::ENTER);  // the bar ignores other keys
        run_sort_dialog();
        // Zero underflows shows that the "x" did not close the bar and that the scripted ENTER
        // did.
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.sort_method, choice.method);
        EXPECT_EQ(app.sort_chosen, 1);
        expect_screen(choice.screen);
    }
}

TEST(SortDialog, AcceptedKeyShowsInTheFieldAtTheBar) {
    for (const std::string& keys : {std::string("a"), std::string("xa"), keys::F(7) + "a"}) {
        SCOPED_TRACE(keys);
        start_fresh_screen();
        script_keys(keys);
        run_sort_dialog();
        EXPECT_EQ(script_end_text_at(32, 13, 1), "a");
        // The string is 0-based and columns are 1-based: index 31 is column 32, the field.
        EXPECT_EQ(script_end_row_attrs(13).substr(31, 1), "b");
        EXPECT_EQ(script_end_text_at(23, 15, 38), "[ESC To Cancel]    [ENTER To Continue]");
        EXPECT_FALSE(script_end_cursor_visible());
    }
}

TEST(SortDialog, RefusedKeysAreBlankedAndReadAgainInTheField) {
    // None of these holds an accepted key, so each script ends with the dialog still in the field.
    for (const std::string& keys : {std::string("x"), std::string("x1q"), keys::F(7)}) {
        SCOPED_TRACE(keys);
        start_fresh_screen();
        script_keys(keys);
        run_sort_dialog();
        EXPECT_EQ(script_end_text_at(32, 13, 1), " ");
        EXPECT_EQ(script_end_row_attrs(13).substr(31, 1), "b");
        EXPECT_EQ(script_end_text_at(33, 13, 3), "   ");  // no echo left beside the field
        EXPECT_EQ(script_end_cursor_column(), 32);
        EXPECT_TRUE(script_end_cursor_visible());
    }
}

TEST(SortDialog, EscLeavesEverythingAsItWas) {
    for (const std::string& keys : {keys::ESC, "x" + keys::ESC, "t" + keys::ESC}) {
        SCOPED_TRACE(keys);
        start_fresh_screen();
        // Starts at artist, so that a "t" stored before the ESC at the bar would show.
        app.sort_method = SORT_BY_ARTIST;
        script_keys(keys);
        run_sort_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.sort_method, SORT_BY_ARTIST);
        EXPECT_EQ(app.sort_chosen, 0);
        expect_screen(CLOSED);
    }
}

TEST(SortDialog, ASecondChoiceReplacesTheLabelWithNoLeftover) {
    start_fresh_screen();
    script_keys("a" + keys::ENTER);
    run_sort_dialog();
    // The label's 27 cells and 3 blanks run from column 51 to column 80.
    ASSERT_EQ(text_at(51, 4, 30), std::string(ARTIST_LABEL) + "   ");
    // No fresh start here: the second run must meet the label and the log line left by the first.
    script_keys("t" + keys::ENTER);
    run_sort_dialog();
    // 25 cells of track count, 25 blanks, the 27-cell label and 3 blanks make the full 80, so a
    // leftover letter anywhere on the row fails.
    EXPECT_EQ(row_text(4), "  Total Tracks In List: 0" + std::string(25, ' ') + TITLE_LABEL +
                               std::string(3, ' '));
    EXPECT_EQ(app.sort_method, SORT_BY_TITLE);
    // The newest log line is in row 10, and the earlier one has moved up to row 9.
    EXPECT_EQ(app.message_log.rows[9], ARTIST_LOG);
    EXPECT_EQ(app.message_log.rows[10], TITLE_LOG);
}
