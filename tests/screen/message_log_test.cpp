// The message log scrolls inside the action box, and the message box waits for ENTER only.
#include "console/message_log.h"

#include <gtest/gtest.h>

#include <string>

#include "app/main_screen.h"
#include "console/dialog_blocks.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"

namespace {

// The main screen with an empty log, as before the welcome lines.
void start_empty_log() {
    // The order matters: reset_app_state drops the welcome lines that start_fresh_screen logged,
    // clear_screen wipes them from the grid, and only then is the frame drawn, since a later clear
    // would take it away.
    start_fresh_screen();
    reset_app_state();
    clear_screen();
    draw_main_screen();
}

std::string message(int number) {
    return "message " + std::to_string(number);
}

std::string log_row(int row) {
    return text_at(5, row, 73);
}

// Blanks are counted in columns, not bytes: 72 accented letters have 144 bytes but get a single
// blank. The text may take at most 73 columns, or the blank count falls below zero and the cast
// makes it huge.
std::string padded(const std::string& text) {
    return text + std::string(static_cast<size_t>(73 - text_cells(text)), ' ');
}

}  // namespace

TEST(MessageLog, FillsRowsSevenToSeventeenThenScrollsUp) {
    start_empty_log();
    for (int n = 1; n <= 11; ++n)
        log_message(message(n));
    EXPECT_EQ(log_row(7), padded(message(1)));
    EXPECT_EQ(log_row(17), padded(message(11)));
    EXPECT_EQ(app.message_log.next_row, 18);

    log_message(message(12));  // the first message goes, the rest move up one row
    // With 12 messages on 11 rows, row 7 now shows message 7 - 5 = 2 and row 17 shows message 12.
    for (int row = 7; row <= 17; ++row)
        EXPECT_EQ(log_row(row), padded(message(row - 5)));
    EXPECT_EQ(app.message_log.rows[0], message(2));
    EXPECT_EQ(app.message_log.next_row, 18);
    EXPECT_EQ(row_attrs(17).substr(4, 73), std::string(73, 'w'));
}

TEST(MessageLog, AnEmptyTextTakesARowOfItsOwn) {
    start_fresh_screen();  // the welcome lines fill the log
    log_message("one");
    log_message("");
    EXPECT_EQ(log_row(16), padded("one"));
    EXPECT_EQ(log_row(17), padded(""));
}

TEST(MessageLog, TextsAreCutToSeventyTwoCharactersInsideTheFrame) {
    const std::string exactly_72(72, 'x');
    // 160 bytes but 80 columns: a cut that counted bytes would keep only 36 of these characters.
    std::string accented_80;
    for (int i = 0; i < 80; ++i)
        accented_80 += "\xc3\xa9";  // e acute, two bytes each
    std::string accented_72;
    for (int i = 0; i < 72; ++i)
        accented_72 += "\xc3\xa9";

    for (bool scrolling : {false, true}) {
        SCOPED_TRACE(scrolling ? "full log" : "log with free rows");
        scrolling ? start_fresh_screen() : start_empty_log();
        log_message(exactly_72);
        log_message(accented_80);
        log_message(std::string(100, 'y'));
        // Three messages end on row 17 in a full log, and take rows 7, 8 and 9 in an empty one.
        int last = scrolling ? 17 : 9;
        EXPECT_EQ(text_at(5, last - 2, 73), exactly_72 + " ");
        EXPECT_EQ(text_at(5, last - 1, 73), accented_72 + " ");
        EXPECT_EQ(text_at(5, last, 73), std::string(72, 'y') + " ");
        for (int row = last - 2; row <= last; ++row)
            EXPECT_EQ(text_at(78, row, 1), "\u2551");
        // The stored text is cut too. The accented text is the last but one: index 9 - 7 - 1 = 1
        // in the empty log, 17 - 7 - 1 = 9 in the full one.
        EXPECT_EQ(app.message_log.rows[static_cast<size_t>(last - 7 - 1)], accented_72);
    }
}

TEST(MessageLog, RedrawRepaintsTheInsideAndLeavesTheFrame) {
    start_fresh_screen();
    std::string texts_before[18];
    for (int row = 7; row <= 17; ++row)
        texts_before[row] = log_row(row);
    set_color(0, 48);
    // Covers one row above and one below the log as well, so that a repaint reaching too far would
    // wipe some of the # signs.
    for (int row = 6; row <= 18; ++row) {
        set_cursor(1, row);
        print_text(std::string(80, '#'));
    }
    redraw_log();
    for (int row = 7; row <= 17; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(log_row(row), texts_before[row]);
        // Columns 1 to 4 and 78 to 80 keep the colour set by the test; the 73 between them are
        // repainted: 4 + 73 + 3 = 80.
        EXPECT_EQ(row_attrs(row), "cccc" + std::string(73, 'w') + "ccc");
        EXPECT_EQ(text_at(1, row, 4) + text_at(78, row, 3), "#######");
    }
    EXPECT_EQ(row_text(6), std::string(80, '#'));
    EXPECT_EQ(row_text(18), std::string(80, '#'));
}

TEST(MessageBox, OnlyEnterClosesItAndTheMainScreenIsBackAfterwards) {
    start_fresh_screen();
    // The pair near the end is a function key whose second value equals that of ENTER. It must be
    // read as one key, or its second half would close the box before the real ENTER.
    script_keys(keys::ESC + "x" + keys::F(1) + keys::UP +
                std::string{static_cast<char>(KEY_PREFIX_FUNCTION), KEY_ENTER_VALUE} + keys::ENTER);
    capture_screen_before_value(0);
    message_box("**ERROR** You Must First Create A List! (F1)");
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/message_box.txt", captured_screen()), "");
    EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
    EXPECT_EQ(console_screen().attr, 0x0F);
}

TEST(MessageBox, AClickOnItsEnterLabelClosesIt) {
    // The label takes columns 60 to 66 of row 15, so the clicks at 59 and 67 just miss it and the
    // last one, at 63, hits its middle.
    start_fresh_screen();
    // Beside the label, on the text and on the frame first: nothing happens.
    script_keys(mouse_click_values(59, 15) + mouse_click_values(67, 15) +
                mouse_click_values(20, 12) + mouse_click_values(10, 9) +
                mouse_click_values(63, 15));
    message_box("**ERROR** Opening Output File!");
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(text_at(60, 15, 7), std::string(7, ' '));  // the box is gone
}

TEST(MessageBox, ALongTextIsCutAtTheBoxInsideEdge) {
    start_fresh_screen();
    std::string text = "**ERROR** ";
    while (text_cells(text) < 70)
        text += "\xc3\xa9";
    script_keys(keys::ENTER);
    capture_screen_before_value(0);
    message_box(text);
    // Columns 15 to 70 hold the first 56 characters; the side line stays at column 71.
    EXPECT_EQ(snapshot_text_at(captured_screen(), 15, 12, 57),
              std::string(cut_to_cells(text, 56)) + "\u2502");
}

TEST(MessageLog, LineEndsAndBackspacesInATextStayOnItsRow) {
    // A typed text may hold them (line input takes Ctrl+J as a line feed).
    start_fresh_screen();
    const std::string before_16 = row_text(16), frame_18 = row_text(18);
    // Both control characters must be drawn as one-column signs. Carried out, the line feed would
    // leave the row and the backspace would put the c over the b.
    log_message("a\nb\bc");
    EXPECT_EQ(log_row(17), padded("a\u25D9b\u25D8c"));
    EXPECT_EQ(text_at(78, 17, 1), "\u2551");
    EXPECT_EQ(row_text(18), frame_18);
    redraw_log();
    EXPECT_EQ(log_row(17), padded("a\u25D9b\u25D8c"));
    EXPECT_EQ(row_text(18), frame_18);

    start_empty_log();
    log_message("x\ny");
    EXPECT_EQ(log_row(7), padded("x\u25D9y"));
    // Row 8 is still free here, so a y that slipped down would show in its first columns.
    EXPECT_EQ(text_at(1, 8, 4), "  \u2551 ");

    start_fresh_screen();
    script_keys(keys::ENTER);
    capture_screen_before_value(0);
    message_box("**ERROR** a\nb");
    EXPECT_EQ(snapshot_text_at(captured_screen(), 15, 12, 13), "**ERROR** a\u25D9b");
    EXPECT_EQ(snapshot_text_at(captured_screen(), 10, 13, 1), "\u2502");
}

// Wide characters take two columns: the log cuts at 72 columns, a character that would
// straddle the cut gives way to a blank, and the frame stays at column 78 on every row, also
// after a redraw.
TEST(MessageLog, WideCharactersAreCutByColumnsAndTheFrameStays) {
    std::string cjk_40;
    for (int i = 0; i < 40; ++i)
        cjk_40 += "\xE6\xBC\xA2";  // 漢, two columns
    std::string cjk_36 = cjk_40.substr(0, 36 * 3);
    // The wide character would need columns 72 and 73 of the text, one more than the log gives it.
    std::string straddling = std::string(71, 'x') + "\xE6\xBC\xA2";
    std::string emoji_and_marks = "Cafe\xCC\x81 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xE2\x80\x8D ok";
    start_fresh_screen();
    log_message(cjk_40);
    log_message(straddling);
    log_message(emoji_and_marks);
    for (bool redrawn : {false, true}) {
        SCOPED_TRACE(redrawn ? "redrawn" : "as logged");
        if (redrawn) redraw_log();
        EXPECT_EQ(text_at(5, 15, 73), cjk_36 + " ");
        EXPECT_EQ(text_at(5, 16, 73), std::string(71, 'x') + "  ");
        // 13 columns: Cafe 4, its accent 0, a blank 1, the hand 2, its skin tone 2, a blank 1, the
        // joiner 0, a blank 1, ok 2.
        EXPECT_EQ(text_at(5, 17, 73), emoji_and_marks + std::string(73 - 13, ' '));
        for (int row = 7; row <= 17; ++row) {
            EXPECT_EQ(text_at(3, row, 2), "\u2551 ") << row;
            EXPECT_EQ(text_at(78, row, 1), "\u2551") << row;
            EXPECT_EQ(text_cells(row_text(row)), 80) << row;
        }
    }
    // Row 16 is index 9. The stored text ends after the 71 x, without the blank that the screen
    // shows for the dropped character.
    EXPECT_EQ(app.message_log.rows[9], std::string(71, 'x'));
}

TEST(MessageBox, WideCharactersAreCutAtTheBoxInsideEdge) {
    start_fresh_screen();
    std::string text = "**ERROR** ";  // 10 columns, then 23 wide characters fill 46
    for (int i = 0; i < 30; ++i)
        text += "\xE5\x9D\x82";  // 坂
    script_keys(keys::ENTER);
    capture_screen_before_value(0);
    message_box(text);
    std::string shown = snapshot_text_at(captured_screen(), 15, 12, 57);
    EXPECT_EQ(shown, std::string(cut_to_cells(text, 56)) + "\u2502");
    EXPECT_EQ(snapshot_text_at(captured_screen(), 71, 12, 1), "\u2502");
    EXPECT_EQ(snapshot_text_at(captured_screen(), 10, 12, 1), "\u2502");
}
