// The real program on a pseudo-terminal: what a user sees and which keys it answers.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "e2e/terminal_session.h"
#include "support/command_run.h"
#include "support/screen_fixture.h"

namespace {

// The golden snapshots are the fixed points of these tests: a session is first brought to
// MAIN_SCREEN, then driven with keys, resizes or signals, and the screen that follows is compared
// with a golden, a built notice or the terminal's state. A snapshot holds the text rows and then
// as many attribute rows, so an equal snapshot means equal colours too, while snapshot_text()
// leaves the text alone to compare.
const std::string MAIN_SCREEN = golden("screens/main_screen.txt");
const std::string MESSAGE_BOX = golden("screens/message_box.txt");
const char* const BOX_TEXT = "**ERROR** You Must First Create A List! (F1)";

// The notice a window smaller than 80x24 shows: its first row, and blank rows below.
std::string size_notice(int rows, int columns) {
    // The notice has 52 characters, so at 60 columns resize() adds 8 blanks; below 52 columns it
    // would cut the text instead.
    std::string notice = "Melodex needs a window of at least 80x24 characters.";
    notice.resize(static_cast<size_t>(columns), ' ');
    std::string screen = notice + "\n";
    for (int row = 2; row <= rows; ++row)
        screen += std::string(static_cast<size_t>(columns), ' ') + "\n";
    return screen;
}

// The top left 80 columns of the first `wanted` rows of a snapshot of a screen `rows` high:
// text rows, then attributes.
std::string top_left_of(const std::string& snapshot, int rows, int wanted) {
    std::string out;
    for (int half = 0; half < 2; ++half)
        for (int row = 1; row <= wanted; ++row)
            out += snapshot_text_at(snapshot, 1, half * rows + row, 80) + "\n";
    return out;
}

}  // namespace

TEST(MainScreenE2E, TextColoursAndGlyphsAreTheGridsSnapshot) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    EXPECT_TRUE(s.alternate_screen());
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_TRUE(s.mouse_ever_on());

    // The palette indexes as xterm-256color shows them, and the box glyphs.
    const struct {
        // Columns and rows count from 1. The frame runs from (3,6) to (78,18), and its corners and
        // sides are sampled here.
        int column, row;
        const char* text;
        int foreground, background;
    } cells[] = {
        {1, 1, "M", 11, 0},        {3, 6, "\u2554", 11, 0},   {36, 6, " ", 11, 0},
        {78, 6, "\u2557", 11, 0},  {3, 12, "\u2551", 11, 0},  {3, 18, "\u255A", 11, 0},
        {40, 18, "\u2550", 11, 0}, {78, 18, "\u255D", 11, 0}, {13, 8, "W", 15, 0},
        {3, 21, "F", 15, 1},       {4, 21, "1", 15, 1},       {8, 21, "A", 15, 0},
        {64, 23, "F", 15, 1},      {80, 25, " ", 0, 0},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        CellInfo cell = s.cell(c.column, c.row);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
    }
}

TEST(MainScreenE2E, F4ShowsTheMessageBoxThatOnlyEnterCloses) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.key("F4");
    ASSERT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
    // The 44 characters of the message fill columns 15 to 58, so column 15 holds its first "*",
    // column 58 its ")" and column 59 is blank again.
    EXPECT_EQ(s.text_at(15, 12, 1) + s.text_at(58, 12, 2), "*) ");  // columns 15 to 58
    s.keys({"Esc", "x", "F1"});
    // These keys should change nothing, so there is no new text to wait for; comparing at once
    // could pass before the program had read them.
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_EQ(s.snapshot(), MESSAGE_BOX);
    s.key("Enter");
    // The log is repainted: the same texts, the blanks beside them now white instead of yellow.
    ASSERT_TRUE(s.wait_for_screen_text(snapshot_text(MAIN_SCREEN)));
    // F5 needs a list as well, so with none it gives the same message as F4.
    s.key("F5");
    EXPECT_TRUE(s.wait_for_text(BOX_TEXT, 12));
}

// The farewell is seen twice: on the alternate screen until a key is pressed, then as plain text
// on the normal screen once the program has ended. The exit must be awaited before the second is
// read.
TEST(MainScreenE2E, F8ThenAKeyEndsWithStatusZeroAndLeavesTheFarewell) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.key("F8");
    const std::string farewell = golden("screens/farewell.txt");
    ASSERT_TRUE(s.wait_for_snapshot(farewell));
    s.key("Esc");
    EXPECT_EQ(s.wait_for_exit(), 0);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
    // Its first eleven rows stay on the normal screen (the twelfth is blank).
    std::string expected;
    for (int row = 1; row <= 11; ++row) {
        std::string line = snapshot_text_at(farewell, 1, row, 80);
        // Rows are padded to 80 columns, so trailing blanks are dropped. On a blank row
        // find_last_not_of() gives npos, and npos + 1 wraps to 0, which erases the whole row and
        // leaves just the line break.
        expected += line.erase(line.find_last_not_of(' ') + 1) + "\n";
    }
    EXPECT_EQ(s.text_after_exit(), expected);
}

TEST(MainScreenE2E, KeysOtherThanF1ToF8DoNothing) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.type("aZ9 ;\t");
    // One two-byte and one three-byte UTF-8 character: none of their bytes may be taken for a
    // command.
    s.type("\xc3\xa9\xe0\xb8\x81");
    // Function keys with Shift, Ctrl or Alt are included because they must not count as the plain
    // F1 to F8.
    for (const char* key :
         {"Enter",  "Backspace", "Up",       "Down", "Left",  "Right",  "Home", "End",  "Insert",
          "Delete", "PageUp",    "PageDown", "F9",   "F10",   "F11",    "F12",  "S-F1", "S-F8",
          "C-F4",   "C-F12",     "A-F5",     "A-F8", "S-F11", "C-S-F2", "A-x",  "C-Up", "Esc"})
        s.key(key);
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_EQ(s.snapshot(), MAIN_SCREEN);
    s.key("F4");  // the loop still listens, and nothing before F4 changed the screen
    EXPECT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
}

TEST(MainScreenE2E, ASmallWindowShowsTheNoticeAndGrowingBackRepaintsEverything) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_screen_text(size_notice(20, 60)));
    EXPECT_FALSE(s.cursor_visible());
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));

    // Keys typed in the small window are not lost, and the state is kept.
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_screen_text(size_notice(20, 60)));
    s.key("F4");
    // The notice looks the same before and after F4, so only the idle wait gives the key time to
    // be handled. Its effect shows after growing back, when the message box appears.
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_EQ(s.screen_text(), size_notice(20, 60));
    s.resize(25, 80);
    EXPECT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
}

TEST(MainScreenE2E, OtherWindowSizesAndTerminalsShowTheSameScreen) {
    const struct {
        const char* name;
        int rows, columns;
        const char* term;
    } cases[] = {
        {"80x24: row 25 is blank anyway", 24, 80, "xterm-256color"},
        {"larger: at the top left", 40, 120, "xterm-256color"},
        {"8 colours: bright as bold", 25, 80, "xterm"},
        {"tmux", 25, 80, "tmux-256color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionOptions options;
        options.rows = c.rows;
        options.columns = c.columns;
        options.term = c.term;
        Session s(options);
        // A 24-row window has no row 25 to compare, so 24 rows are taken there; the 40-row one is
        // compared on its first 25.
        const int wanted = std::min(c.rows, 25);
        const std::string want = top_left_of(MAIN_SCREEN, 25, wanted);
        auto shown = [&] { return top_left_of(s.snapshot(), c.rows, wanted); };
        EXPECT_TRUE(
            s.wait_until("the main screen at the top left", [&] { return shown() == want; }));
        // Repeats the comparison on a new snapshot, so that a failure prints both screens and not
        // just that the wait ran out.
        EXPECT_EQ(shown(), want);
    }
}

TEST(MainScreenE2E, StartingInASmallWindowWaitsForALargerOne) {
    SessionOptions options;
    options.rows = 20;
    options.columns = 60;
    Session s(options);
    ASSERT_TRUE(s.wait_for_screen_text(size_notice(20, 60)));
    s.resize(25, 80);
    EXPECT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
}

TEST(MainScreenE2E, WithoutAUtf8LocaleTheFrameIsDrawnWithTheTerminalsLines) {
    SessionOptions options;
    options.lang = "C";
    Session s(options);
    // The same screen, its double lines drawn with the terminal's single ones.
    std::string want = snapshot_text(MAIN_SCREEN);
    // Each double-line glyph is replaced by its single-line twin until none is left. The loop ends
    // because no replacement contains the glyph searched for, and the length is counted in bytes,
    // as find() and replace() work on bytes.
    for (auto [twin, single] : {std::pair{"\u2554", "\u250C"},
                                {"\u2557", "\u2510"},
                                {"\u255A", "\u2514"},
                                {"\u255D", "\u2518"},
                                {"\u2550", "\u2500"},
                                {"\u2551", "\u2502"}})
        for (size_t at; (at = want.find(twin)) != std::string::npos;)
            want.replace(at, std::string_view(twin).size(), single);
    ASSERT_TRUE(s.wait_for_screen_text(want));
    // The frame's corner keeps its yellow although its glyph differs.
    EXPECT_EQ(s.cell(3, 6).foreground, 11);
}

TEST(MainScreenE2E, SignalsAndCtrlCRestoreTheTerminal) {
    // Each signal ends the program, so each needs a session of its own. The status follows the
    // shell's convention of 128 plus the number: 143 for SIGTERM, 129 for SIGHUP, 130 for SIGINT.
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        Session s;
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        ASSERT_TRUE(s.alternate_screen());
        if (signal_number == SIGINT) {
            s.bytes("\x03");  // Ctrl+C, as the terminal turns it into SIGINT
        } else {
            s.signal(signal_number);
        }
        EXPECT_EQ(s.wait_for_exit(), 128 + signal_number);
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_TRUE(s.cursor_visible());
    }
}

TEST(MainScreenE2E, WithoutATerminalItSaysSoAndEndsWithStatusOne) {
    for (bool input_is_terminal : {false, true}) {
        SCOPED_TRACE(input_is_terminal ? "output is not a terminal" : "input is not a terminal");
        // Standard input from /dev/null or a fresh pseudo-terminal, output and errors into
        // pipes: no terminal on one side or the other.
        CommandOptions options;
        options.env = {"TERM=xterm-256color"};
        int master = -1, slave = -1;
        if (input_is_terminal) {
            ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        }
        // Stays -1 in the first round, which selects /dev/null. In the second, both ends of the
        // pseudo-terminal stay open until the run is over, since closing the master earlier would
        // hang up the program's input.
        options.stdin_fd = slave;
        CommandResult run = run_melodex({}, options);
        if (input_is_terminal) {
            close(slave);
            close(master);
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "melodex: this program needs an interactive terminal\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(MainScreenE2E, AnUnknownTerminalTypeIsNamedAndEndsWithStatusOne) {
    SessionOptions options;
    options.term = "no-such-terminal";
    Session s(options);
    // The program ends by itself here, so no screen is awaited, and the message is read from what
    // remains after the exit.
    EXPECT_EQ(s.wait_for_exit(), 1);
    EXPECT_NE(s.text_after_exit().find("\"no-such-terminal\" is not known"), std::string::npos)
        << s.text_after_exit();
}
