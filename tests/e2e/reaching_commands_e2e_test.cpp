// Every command from every terminal: ESC and a digit, Alt and a digit, mouse clicks on the
// legend and on the labels of the dialogs; mouse modes and flow control as the terminal sees
// them; terminal types that cannot run the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"

namespace {

const std::string MAIN_SCREEN = golden("screens/main_screen.txt");

// What each command shows first with an empty list, and the key that closes it again.
const struct {
    const char* legend;
    const char* shows;
    const char* close;
} COMMANDS[] = {
    {"F1 - Add To List", "Choose String Fromat", "Esc"},
    {"F2 - Generate TXT", "**ERROR** You Must First Create A List (F1)", "Enter"},
    {"F3 - Generate HTML", "**ERROR**  You Must First Create A List (F1)", "Enter"},
    {"F4 - New Format", "**ERROR** You Must First Create A List! (F1)", "Enter"},
    {"F5 - Write .DAT", "**ERROR** You Must First Create A List! (F1)", "Enter"},
    {"F6 - Read .DAT", "Enter Filename Of Binary DAT File", "Esc"},
    {"F7 - Get MPEG Info", "Enter Filename To Extract MPEG Info From", "Esc"},
    {"F8 - Exit", "Thank You For Using", "x"},
};

// The ways to pick command `number` (1 for F1) without its function key.
enum Way { ESC_THEN_DIGIT, ALT_DIGIT, CLICK };

void pick(Session& s, Way way, int number) {
    const std::string digit(1, static_cast<char>('0' + number));
    switch (way) {
        case ESC_THEN_DIGIT:
            s.key("Esc");  // taken alone: the digit comes after the key decoder's pause
            s.key(digit);
            break;
        case ALT_DIGIT:
            s.key("A-" + digit);
            break;
        case CLICK: {
            const char* legend = COMMANDS[number - 1].legend;
            int row = number <= 4 ? 21 : 23;
            size_t at = s.row(row).find(legend);
            ASSERT_NE(at, std::string::npos) << legend;
            // The last cell of the entry: anywhere on the label counts.
            s.click(static_cast<int>(at + std::string(legend).size()), row);
            break;
        }
    }
}

bool shows(Session& s, const char* text) {
    return s.screen_text().find(text) != std::string::npos;
}

}  // namespace

TEST(ReachingCommandsE2E, EveryCommandByEscAndADigitByAltAndADigitAndByAClick) {
    for (Way way : {ESC_THEN_DIGIT, ALT_DIGIT, CLICK}) {
        SCOPED_TRACE(way == ESC_THEN_DIGIT ? "ESC, digit"
                     : way == ALT_DIGIT    ? "Alt+digit"
                                           : "click");
        Session s;
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        for (int number = 1; number <= 8; ++number) {
            SCOPED_TRACE(COMMANDS[number - 1].legend);
            pick(s, way, number);
            ASSERT_TRUE(s.wait_for_text(COMMANDS[number - 1].shows));
            s.key(COMMANDS[number - 1].close);
            if (number == 8) break;
            ASSERT_TRUE(s.wait_until("the box to close",
                                     [&] { return !shows(s, COMMANDS[number - 1].shows); }));
            ASSERT_TRUE(s.wait_for_idle());
        }
        EXPECT_EQ(s.wait_for_exit(), 0);
    }
}

TEST(ReachingCommandsE2E, AloneEscAndDigitsDoNothingAtTheMainScreen) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.keys({"1", "8", "Esc", "9", "Esc", "x", "4"});
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    EXPECT_TRUE(s.running());
}

TEST(ReachingCommandsE2E, ClicksOnTheConfirmationLabelsAndOnAMessageBox) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    // F6 up to its confirmation bar, for a list file that is not there.
    auto to_the_bar = [&] {
        s.key("F6");
        ASSERT_TRUE(s.wait_for_text("Enter Filename Of Binary DAT File"));
        s.type("no-such-list");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("[ESC To Cancel]", 15));
    };
    // "[ESC To Cancel]" closes the dialog without reading anything.
    to_the_bar();
    s.click(23, 15);
    ASSERT_TRUE(s.wait_until("the dialog to close", [&] { return !shows(s, "[ESC To Cancel]"); }));
    EXPECT_FALSE(shows(s, "Can Not Find"));
    // "[ENTER To Continue]" goes on: the file is not there, and a click on the message box's
    // ENTER label closes the box.
    to_the_bar();
    s.click(60, 15);
    ASSERT_TRUE(s.wait_for_text("**ERROR** Can Not Find Specified .DAT file!", 12));
    s.click(40, 12);  // on the text: nothing
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_TRUE(shows(s, "**ERROR** Can Not Find Specified .DAT file!"));
    s.click(63, 15);
    ASSERT_TRUE(
        s.wait_until("the message box to close", [&] { return !shows(s, "Can Not Find"); }));
    EXPECT_TRUE(s.wait_for_idle());
}

TEST(ReachingCommandsE2E, MouseModesStayOnAcrossResizeAndCtrlZAndGoOffOnTheWayOut) {
    const struct {
        const char* way_out;
        int status;
    } cases[] = {
        {"F8", 0}, {"SIGTERM", 128 + SIGTERM}, {"SIGHUP", 128 + SIGHUP}, {"Ctrl+C", 128 + SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way_out);
        Session s;
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_CLICK);
        s.resize(30, 100);
        ASSERT_TRUE(s.wait_for_text("F8 - Exit", 23));
        s.bytes("\x1a");  // Ctrl+Z; the run goes on at once where nobody can take it over
        ASSERT_TRUE(s.wait_for_idle());
        EXPECT_TRUE(s.wait_for_text("F8 - Exit", 23));
        EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_CLICK);
        if (std::string(c.way_out) == "F8") {
            s.key("F8");
            ASSERT_TRUE(s.wait_for_text("Press Any Key To Exit"));
            s.key("x");
        } else if (std::string(c.way_out) == "Ctrl+C") {
            s.bytes("\x03");
        } else {
            s.signal(c.status - 128);
        }
        EXPECT_EQ(s.wait_for_exit(), c.status);
        EXPECT_EQ(s.mouse_mode(), VTERM_PROP_MOUSE_NONE);
    }
}

TEST(ReachingCommandsE2E, WithNoMouseNoMouseModeIsEverSet) {
    for (const char* option : {"--no-mouse", "-M"}) {
        SCOPED_TRACE(option);
        SessionOptions options;
        options.arguments = {option};
        Session s(options);
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        s.key("F4");
        ASSERT_TRUE(s.wait_for_text("**ERROR** You Must First Create A List! (F1)", 12));
        s.click(63, 15);  // not reported: only ENTER closes the box
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_idle());
        ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
        EXPECT_FALSE(s.mouse_ever_on());
    }
}

TEST(ReachingCommandsE2E, FlowControlIsOffSoCtrlSFreezesNothing) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    termios modes{};
    ASSERT_EQ(tcgetattr(s.pty(), &modes), 0);
    EXPECT_EQ(modes.c_iflag & IXON, 0u);
    s.bytes("\x13");  // Ctrl+S
    s.key("F4");
    EXPECT_TRUE(s.wait_for_text("**ERROR** You Must First Create A List! (F1)", 12));
    s.bytes("\x11");  // Ctrl+Q: a key like any other, the box stays
    s.key("Enter");
    ASSERT_TRUE(s.wait_until("the message box to close",
                             [&] { return !shows(s, "You Must First Create"); }));
    ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
}

TEST(ReachingCommandsE2E, TerminalTypesThatCannotRunItAreRefusedAndLeftAlone) {
    const struct {
        const char* term;  // empty: TERM is not set
        const char* message;
    } cases[] = {
        {"dumb",
         "melodex: the terminal type \"dumb\" cannot move the cursor, which the full screen "
         "needs; run melodex in a terminal that can, with TERM set to its type (for example "
         "TERM=xterm-256color)"},
        {"",
         "melodex: TERM is not set, so the terminal type is not known; set it to your "
         "terminal's type, for example TERM=xterm-256color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        SessionOptions options;
        options.term = c.term;
        Session s(options);
        EXPECT_EQ(s.wait_for_exit(), 1);
        // The one line is all the terminal ever got: no other screen, no mode, no mouse.
        std::string expected = c.message;
        std::string shown;
        for (size_t at = 0; at < expected.size(); at += 80) {
            std::string row = expected.substr(at, 80);
            row.erase(row.find_last_not_of(' ') + 1);  // rows are read without trailing blanks
            shown += row + "\n";
        }
        EXPECT_EQ(s.text_after_exit(), shown);
        EXPECT_FALSE(s.alternate_screen());
        EXPECT_FALSE(s.mouse_ever_on());
        EXPECT_TRUE(s.cursor_visible());
    }
}
