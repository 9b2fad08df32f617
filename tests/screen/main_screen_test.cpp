// The main screen, the command loop that reads it, and the farewell screen.
#include "app/main_screen.h"
#include "app/command_loop.h"
#include "app/farewell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_script.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"

namespace {

// A function key as the console reads it: the prefix, then the scan code. The braces build exactly
// two chars, so a zero value would stay in the string instead of ending it.
std::string fn(int scan) {
    return std::string{static_cast<char>(KEY_PREFIX_FUNCTION), static_cast<char>(scan)};
}
std::string grey(int code) {
    return std::string{static_cast<char>(KEY_PREFIX_GREY), static_cast<char>(code)};
}

}  // namespace

TEST(MainScreen, MatchesItsSnapshotWithTheWelcomeLines) {
    start_fresh_screen();
    EXPECT_EQ(compare_golden("screens/main_screen.txt", screen_snapshot()), "");
    EXPECT_FALSE(cursor_visible());
    // The log takes rows 7 to 17, so 18 means the welcome lines have filled it.
    EXPECT_EQ(app.message_log.next_row, 18);
}

TEST(MainScreen, RepaintingKeepsTheSortLabelAndShowsTheCount) {
    start_fresh_screen();
    set_color(14, 0);
    // Printed straight onto the screen, column first, so the label survives only if
    // draw_main_screen leaves these 17 columns alone.
    set_cursor(51, 4);
    print_text("Sorting By Artist");
    app.track_count = 1234;
    draw_main_screen();
    EXPECT_EQ(text_at(3, 4, 26), "Total Tracks In List: 1234");
    EXPECT_EQ(text_at(51, 4, 17), "Sorting By Artist");
    EXPECT_EQ(console_screen().attr, 0x0F);
}

TEST(CommandLoop, IgnoresEveryKeyButF1ToF8) {
    std::string ignored;
    // One long script ahead of the key that counts: a key wrongly taken for a command would end
    // read_command_key early. The clicks at columns 2 and 19 stand just outside columns 3 to 18,
    // the 16 of "F1 - Add To List".
    for (const std::string& key :
         {std::string("aZ09 ;AB"), std::string("\r\x1b\b\t"), std::string("\xc3\xa9\xe0\xb8\x81"),
          keys::UP, keys::DOWN, keys::LEFT, keys::RIGHT, grey(SCAN_HOME), grey(SCAN_DELETE),
          keys::F(9), keys::F(10), keys::F(11), keys::F(12), fn(SCAN_F1_BY_MODIFIER[MOD_SHIFT]),
          fn(SCAN_F1_BY_MODIFIER[MOD_SHIFT] + 9), fn(SCAN_F1_BY_MODIFIER[MOD_CTRL]),
          fn(SCAN_F1_BY_MODIFIER[MOD_CTRL] + 9), fn(SCAN_F1_BY_MODIFIER[MOD_ALT]),
          fn(SCAN_F1_BY_MODIFIER[MOD_ALT] + 9), grey(SCAN_F11_BY_MODIFIER[MOD_SHIFT]),
          grey(SCAN_F11_BY_MODIFIER[MOD_ALT] + 1), fn(SCAN_ALT_A),
          fn(SCAN_ALT_1 + 8),  // Alt+9
          fn(SCAN_ALT_0), keys::ESC + "9", keys::ESC + "0",
          keys::ESC + "x1",  // the digit no longer follows ESC
          // Clicks beside the legend entries and elsewhere.
          mouse_click_values(2, 21), mouse_click_values(19, 21), mouse_click_values(21, 21),
          mouse_click_values(73, 23), mouse_click_values(3, 22), mouse_click_values(40, 12),
          mouse_click_values(255, 255)})
        ignored += key;
    const struct {
        int key;
        Command command;
    } bindings[] = {{1, CMD_ADD_TO_LIST},   {2, CMD_GENERATE_TXT}, {3, CMD_GENERATE_HTML},
                    {4, CMD_NEW_FORMAT},    {5, CMD_WRITE_DAT},    {6, CMD_READ_DAT},
                    {7, CMD_GET_MPEG_INFO}, {8, CMD_EXIT}};
    // A misread key might agree with one binding, but would fail the other seven.
    for (auto binding : bindings) {
        SCOPED_TRACE(binding.key);
        start_fresh_screen();
        const std::string before = screen_snapshot();
        script_keys(ignored + keys::F(binding.key));
        EXPECT_EQ(read_command_key(), binding.command);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(screen_snapshot(), before);
    }
}

// The legend as the screen shows it, and the command of each entry.
const struct {
    const char* label;
    int row;
    // The entries must stay in F1 to F8 order, since the digit test takes LEGEND[number - 1]:
    // digit 5 reads index 4, CMD_WRITE_DAT.
    Command command;
} LEGEND[] = {
    {"F1 - Add To List", 21, CMD_ADD_TO_LIST},     {"F2 - Generate TXT", 21, CMD_GENERATE_TXT},
    {"F3 - Generate HTML", 21, CMD_GENERATE_HTML}, {"F4 - New Format", 21, CMD_NEW_FORMAT},
    {"F5 - Write .DAT", 23, CMD_WRITE_DAT},        {"F6 - Read .DAT", 23, CMD_READ_DAT},
    {"F7 - Get MPEG Info", 23, CMD_GET_MPEG_INFO}, {"F8 - Exit", 23, CMD_EXIT},
};

TEST(CommandLoop, EscThenADigitOrAltWithADigitIsThatFunctionKey) {
    for (int number = 1; number <= 8; ++number) {
        SCOPED_TRACE(number);
        const std::string digit(1, static_cast<char>('0' + number));
        // The Alt codes of the digits run on from 1: number 3 is SCAN_ALT_1 + 2.
        for (const std::string& script : {keys::ESC + digit, fn(SCAN_ALT_1 + number - 1)}) {
            start_fresh_screen();
            script_keys(script);
            EXPECT_EQ(read_command_key(), LEGEND[number - 1].command);
            EXPECT_EQ(script_underflows(), 0);
        }
    }
}

TEST(CommandLoop, AKeyAfterEscCountsAsItself) {
    const struct {
        const char* name;
        // In ESC x 3 F4, a 3 still paired with the ESC would return CMD_GENERATE_HTML before F4 is
        // read. In ESC ESC 5, a second ESC that merely cancelled the first would leave the 5
        // ignored and the script used up.
        std::string script;
        Command command;
    } cases[] = {
        {"a function key", keys::ESC + keys::F(2), CMD_GENERATE_TXT},
        {"a second ESC starts the wait again", keys::ESC + keys::ESC + "5", CMD_WRITE_DAT},
        {"a letter ends the wait", keys::ESC + "x3" + keys::F(4), CMD_NEW_FORMAT},
        {"Alt+digit after ESC", keys::ESC + fn(SCAN_ALT_1 + 6), CMD_GET_MPEG_INFO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_fresh_screen();
        script_keys(c.script);
        EXPECT_EQ(read_command_key(), c.command);
        EXPECT_EQ(script_underflows(), 0);
    }
}

// A key script has no clock: the read that must come within the second after ESC finds the
// script used up, as when the user waited. Then this hook types on: "1", then F2.
bool typed_on = false;
// The argument is the number of values read so far; at 1 only the ESC is gone. typed_on keeps a
// later call with the same count from typing again. The static string stays alive after the hook
// returns, while its keys are still to be read.
void type_on_after_the_wait(size_t values_read) {
    static const std::string later = std::string(1, '1') + keys::F(2);
    if (values_read == 1 && !typed_on) console_set_script(later);
    typed_on = typed_on || values_read == 1;
}

TEST(CommandLoop, ADigitLaterThanTheSecondAfterEscIsOnlyADigit) {
    start_fresh_screen();
    script_keys(keys::ESC);
    typed_on = false;
    console_set_script_hook(type_on_after_the_wait);
    EXPECT_EQ(read_command_key(), CMD_GENERATE_TXT);
    EXPECT_EQ(script_underflows(), 0);
    // The hook belongs to the console and not to this test, so left in place it could still be
    // called in later ones.
    console_set_script_hook(nullptr);
}

TEST(CommandLoop, AClickAnywhereOnALegendEntryRunsItsCommand) {
    start_fresh_screen();
    for (const auto& entry : LEGEND) {
        SCOPED_TRACE(entry.label);
        // find counts bytes from 0 and columns count from 1, hence the + 1. The two agree only
        // while each character left of the label takes one byte and one column.
        int first = static_cast<int>(row_text(entry.row).find(entry.label)) + 1;
        // The last column is inclusive: 16 characters from column 3 end at 3 + 16 - 1 = 18.
        int last = first + static_cast<int>(std::string(entry.label).size()) - 1;
        for (int column : {first, last}) {
            script_keys(mouse_click_values(column, entry.row));
            EXPECT_EQ(read_command_key(), entry.command);
            EXPECT_EQ(script_underflows(), 0);
        }
    }
}

TEST(CommandLoop, F4AndF5NeedAListFirst) {
    for (Command command : {CMD_NEW_FORMAT, CMD_WRITE_DAT}) {
        SCOPED_TRACE(command);
        start_fresh_screen();
        script_keys(keys::ESC + "x" + keys::ENTER);
        // Takes the screen just before the first value is read, while the box stands open; once
        // dispatch_command returns, it is gone.
        capture_screen_before_value(0);
        dispatch_command(command);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(compare_golden("screens/message_box.txt", captured_screen()), "");
        for (int row = 9; row <= 15; ++row) {  // the box is gone, the log shows again
            // Entry 0 of the log is screen row 7, so row 9 shows rows[2].
            const std::string& text = app.message_log.rows[static_cast<size_t>(row - 7)];
            EXPECT_EQ(text_at(5, row, 73), text + std::string(73 - text.size(), ' '));
            // The attribute string has one letter per column from index 0, so index 4 is column 5,
            // where the log text begins.
            EXPECT_EQ(row_attrs(row).substr(4, 73), std::string(73, 'w'));
        }
    }
}

TEST(CommandLoop, ExitAndUnknownCommandsDoNothing) {
    start_fresh_screen();
    const std::string before = screen_snapshot();
    dispatch_command(CMD_EXIT);
    dispatch_command(static_cast<Command>(42));
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(screen_snapshot(), before);
}

TEST(Farewell, ShowsItsScreenAndEndsOnAnyKey) {
    for (const std::string& key : {std::string("x"), keys::ESC, keys::F(1), keys::UP}) {
        start_fresh_screen();
        script_keys(key);
        capture_screen_before_value(0);
        show_farewell();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(compare_golden("screens/farewell.txt", captured_screen()), "");
        // The main screen hides the cursor, so the farewell has to show it again, and leaves it at
        // the start of row 15, below the text.
        EXPECT_TRUE(cursor_visible());
        EXPECT_EQ(cursor_row(), 15);
        EXPECT_EQ(cursor_column(), 1);
    }
}

TEST(Farewell, TheTextLeftInTheShellIsTheScreensText) {
    start_fresh_screen();
    script_keys("x");
    show_farewell();
    std::string shown;
    for (int row = 1; row <= 12; ++row) {
        std::string line = row_text(row);
        // Strips the blanks that fill the row. On a blank row find_last_not_of gives npos, npos +
        // 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line + "\n";
    }
    EXPECT_EQ(farewell_text(), shown);
}
