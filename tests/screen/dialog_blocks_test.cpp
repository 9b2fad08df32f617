// The pieces every dialog is built from: boxes, answer fields, the confirmation bar, the close.
#include "console/dialog_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "support/screen_fixture.h"

namespace {

// Appends the glyph as a whole string, since a box-drawing character takes three bytes in UTF-8
// and the count-and-char constructor of std::string repeats a single byte only.
std::string glyphs(const char* glyph, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += glyph;
    return out;
}

// A row's text and attributes outside the columns from `left`, `width` wide.
std::string outside_columns(int row, int left, int width) {
    // Screen columns count from 1 and string indexes from 0. For a box at column 10 that is 62
    // wide, the left part is columns 1 to 9 (indexes 0 to 8) and the right part starts at column
    // 72 (index 71).
    std::string attrs = row_attrs(row);
    return text_at(1, row, left - 1) + text_at(left + width, row, 80) + "|" +
           attrs.substr(0, static_cast<size_t>(left - 1)) +
           attrs.substr(static_cast<size_t>(left - 1 + width));
}

// The two script values of a prefixed key: the function-key prefix, then `scan`. The tests also
// pass values that are no function key's, such as ENTER's, to see that the second value is not
// taken for a key of its own.
std::string fn(int scan) {
    return std::string{static_cast<char>(KEY_PREFIX_FUNCTION), static_cast<char>(scan)};
}

}  // namespace

// Draws each box on a fresh screen and compares it cell by cell, then checks that the columns
// beside it kept their text and attributes in all 25 rows.
TEST(DrawBox, BothStylesAreExactlyAsWideAsTheirBox) {
    const struct {
        BoxStyle style;
        const char* title;
        int left;
        int inside;
        // Line glyphs between the title and the right corner. The top edge is 5 glyphs, a space,
        // the title, a space and the fill, which must add up to `inside`: for "Enter Path To
        // Search", 5 + 1 + 20 + 1 + 33 = 60.
        int fill;
    } boxes[] = {
        {SHORT_BOX, "Enter Path To Search", 10, 60, 33},
        {SHORT_BOX, "Select Sorting Method (Set One Time Only)", 10, 60, 12},
        {TALL_BOX, "Choose String Fromat", 12, 57, 30},
        {TALL_BOX, "MPEG File Information", 12, 57, 29},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.title);
        start_fresh_screen();
        // The two frame columns are not part of `inside`.
        int width = box.inside + 2;
        // Indexed by screen row, so element 0 stays unused. It has to be filled before draw_box
        // runs, or there would be nothing to compare with.
        std::string before[26];
        for (int row = 1; row <= 25; ++row)
            before[row] = outside_columns(row, box.left, width);

        set_color(0, 48);
        draw_box(Box{box.style, 5, 20, box.title});
        EXPECT_EQ(text_at(box.left, 5, width), "\u250C" + glyphs("\u2500", 5) + " " + box.title +
                                                   " " + glyphs("\u2500", box.fill) + "\u2510");
        for (int row = 6; row <= 19; ++row)
            EXPECT_EQ(text_at(box.left, row, width),
                      "\u2502" + std::string(static_cast<size_t>(box.inside), ' ') + "\u2502");
        EXPECT_EQ(text_at(box.left, 20, width), "\u2514" + glyphs("\u2500", box.inside) + "\u2518");
        for (int row = 1; row <= 25; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(outside_columns(row, box.left, width), before[row]);
            if (row >= 5 && row <= 20) {
                EXPECT_EQ(row_attrs(row).substr(static_cast<size_t>(box.left - 1),
                                                static_cast<size_t>(width)),
                          std::string(static_cast<size_t>(width), 'c'));
            }
        }
    }
}

// The screen is set up once, before the loop, so each box is drawn over what the previous
// close_box left. A cell that one close fails to restore shows up in the golden comparison.
TEST(DialogClose, ClosingABoxGivesTheMainScreenBack) {
    start_fresh_screen();
    // The boxes of the dialogs: inside the log, and across the action box's frame.
    const Box boxes[] = {
        {SHORT_BOX, 8, 17, "Some Dialog"}, {SHORT_BOX, 9, 15, "Some Dialog"},
        {TALL_BOX, 5, 20, "Some Dialog"},  {TALL_BOX, 6, 18, "Some Dialog"},
        {TALL_BOX, 5, 19, "Some Dialog"},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(testing::Message()
                     << box.style << " " << box.top_row << "-" << box.bottom_row);
        set_color(0, 48);
        draw_box(box);
        // Turned on here so that the hidden cursor checked below is the work of close_box.
        show_cursor();
        close_box(box);
        EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
        EXPECT_FALSE(cursor_visible());
    }
}

// Prefixed keys arrive as two values, and the second can equal a letter: F7 is the prefix and then
// 65, which is 'A'; the up arrow ends in 72, 'H'; F1 in 59, ';'. The sets hold just those
// characters, so a reader that dropped only the prefix would return a wrong answer. The UTF-8 case
// does the same with a lead byte that is in the set.
TEST(AskKey, RefusesKeysOutsideTheSetAndPrefixedKeysWhole) {
    const struct {
        const char* name;
        const char* set;
        std::string script;
        // The accepted character, or 0 for ESC.
        int answer;
    } cases[] = {
        {"Y accepted", "yYnN", "Y", 'Y'},
        {"x refused, then n", "yYnN", "xn", 'n'},
        {"ESC", "yYnN", "\x1b", 0},
        {"x refused, then ESC", "yYnN", "x\x1b", 0},
        {"F7 does not answer A", "AaBb", fn(SCAN_F1 + 6) + "\x1b", 0},
        {"F7, then a", "AaBb", fn(SCAN_F1 + 6) + "a", 'a'},
        {"an arrow does not answer H", "Hh", keys::UP + "\x1b", 0},
        {"F1 does not answer ;", ";", keys::F(1) + ";", ';'},
        {"a UTF-8 character is refused whole", "yYnN\xc3", "\xc3\xa9y", 'y'},
        {"ENTER is not an answer", "yYnN", "\rN", 'N'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_fresh_screen();
        script_keys(c.script);
        EXPECT_EQ(ask_key(40, 12, c.set), c.answer);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(row_attrs(12)[39], 'b');
        // An accepted key stays visible in its cell and the cursor is hidden; after ESC the cell
        // is blank, even when a refused key came before.
        if (c.answer) {
            EXPECT_EQ(text_at(40, 12, 1), std::string(1, static_cast<char>(c.answer)));
            EXPECT_FALSE(cursor_visible());
        } else {
            EXPECT_EQ(text_at(40, 12, 1), " ");
        }
    }
}

TEST(AskKey, ARefusedKeyIsBlankedWhileItWaits) {
    start_fresh_screen();
    script_keys("xY");
    // Values count from 0, so the capture happens when 'Y' is about to be read and 'x' has already
    // been dealt with.
    capture_screen_before_value(1);
    EXPECT_EQ(ask_key(40, 12, "yYnN"), 'Y');
    EXPECT_EQ(snapshot_text_at(captured_screen(), 40, 12, 1), " ");
    // A snapshot holds the 25 text rows followed by the 25 attribute rows, so the attributes of
    // row 12 are in row 37.
    EXPECT_EQ(snapshot_text_at(captured_screen(), 40, 25 + 12, 1), "b");
    EXPECT_EQ(text_at(40, 12, 1), "Y");
}

TEST(ConfirmBar, PaintsItsTextsAndIgnoresAllButEnterAndEsc) {
    // The last two entries carry the values of ENTER and ESC behind a prefix. Both runs are
    // needed: a prefixed ENTER taken as real would give true and fail the ESC run, and a prefixed
    // ESC would give false and fail the ENTER run.
    const std::string noise = std::string("xy \t\b") + keys::F(1) + keys::F(8) + keys::UP +
                              fn(KEY_ENTER_VALUE) +
                              std::string{static_cast<char>(KEY_PREFIX_GREY), KEY_ESC_VALUE};
    for (bool enter : {true, false}) {
        start_fresh_screen();
        script_keys(noise + (enter ? keys::ENTER : keys::ESC));
        EXPECT_EQ(confirm_bar(15), enter);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(text_at(23, 15, 15), "[ESC To Cancel]");
        EXPECT_EQ(text_at(42, 15, 19), "[ENTER To Continue]");
        EXPECT_EQ(row_attrs(15).substr(22, 15), std::string(15, 'c'));
        EXPECT_EQ(row_attrs(15).substr(41, 19), std::string(19, 'c'));
    }
}

TEST(ConfirmBar, AClickOnALabelIsItsKeyAndOtherClicksDoNothing) {
    auto click = [](int column, int row) { return mouse_click_values(column, row); };
    // Beside each label, and above and below them.
    const std::string misses = click(22, 15) + click(38, 15) + click(41, 15) + click(61, 15) +
                               click(30, 14) + click(50, 16);
    const struct {
        const char* where;
        std::string script;
        std::string enter_label;
        bool enter;
    } cases[] = {
        {"first cell of ESC", misses + click(23, 15), "[ENTER To Continue]", false},
        {"last cell of ESC", misses + click(37, 15), "[ENTER To Continue]", false},
        {"first cell of ENTER", misses + click(42, 15), "[ENTER To Continue]", true},
        {"last cell of ENTER", misses + click(60, 15), "[ENTER To Continue]", true},
        // The custom format dialog's label lacks its last bracket, and so does its area.
        {"just past a shorter label", click(60, 15) + click(59, 15), "[ENTER To Continue", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        start_fresh_screen();
        script_keys(c.script);
        EXPECT_EQ(confirm_bar(15, c.enter_label), c.enter);
        EXPECT_EQ(script_underflows(), 0);
    }
}

// The label is seven cells wide, columns 57 to 63. Unlike the confirmation bar, this wait has no
// cancel, so ESC is among the ignored keys.
TEST(EnterLabel, OnlyEnterOrAClickOnTheLabelEndsTheWait) {
    // The MPEG information box's label: " ENTER " from (57, 18).
    const std::string misses = std::string("x\x1b") + keys::F(1) + mouse_click_values(56, 18) +
                               mouse_click_values(64, 18) + mouse_click_values(60, 17);
    for (const std::string& last :
         {keys::ENTER, mouse_click_values(57, 18), mouse_click_values(63, 18)}) {
        start_fresh_screen();
        script_keys(misses + last);
        wait_for_enter_label(57, 18);
        EXPECT_EQ(script_underflows(), 0);
    }
}

TEST(InputField, IsABlueFieldAsWideAsTheCapacity) {
    start_fresh_screen();
    LineBuffer buffer;
    buffer.capacity = 40;
    script_keys("ab\r");
    // Captures the field while it waits for its first key, before any typing.
    capture_screen_before_value(0);
    EXPECT_STREQ(input_field(20, 19, buffer), "ab");
    // input_field leaves the cursor on when it returns.
    EXPECT_TRUE(cursor_visible());
    // One column more than the field on either side: the '.' attributes at both ends show that the
    // blue stops at exactly 40 cells.
    EXPECT_EQ(snapshot_text_at(captured_screen(), 19, 19, 42), std::string(42, ' '));
    EXPECT_EQ(snapshot_text_at(captured_screen(), 19, 25 + 19, 42),
              "." + std::string(40, 'b') + ".");
    EXPECT_EQ(text_at(20, 19, 40), "ab" + std::string(38, ' '));
}

TEST(RequiredField, AnEmptyAnswerIsAskedAgain) {
    start_fresh_screen();
    LineBuffer buffer;
    buffer.capacity = 10;
    // Two empty answers are refused; then the backspace removes 'y', which leaves "xz" and a
    // result of 2, its length.
    script_keys("\r\rxy\bz\r");
    EXPECT_STREQ(required_field(20, 12, buffer), "xz");
    EXPECT_EQ(buffer.result, 2);
    EXPECT_EQ(script_underflows(), 0);

    // The buffer still holds "xz" from the first call, yet ENTER alone counts as empty here: the
    // old text is not handed back as the answer.
    script_keys("\r\x1b");  // ESC still cancels
    EXPECT_EQ(required_field(20, 12, buffer), nullptr);
    EXPECT_EQ(buffer.result, LINE_CANCELLED);
}
