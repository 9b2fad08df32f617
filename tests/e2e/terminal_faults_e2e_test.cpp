// The real program on a pseudo-terminal under what a terminal can throw at it: bursts of
// random bytes and escape sequences at every dialog, resizes in the middle of a dialog, and
// the signals that end it, each of which must leave the terminal as it was found.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"
#include "unit/output_files.h"

namespace {

const std::string MAIN_SCREEN = golden("screens/main_screen.txt");
const std::string MESSAGE_BOX = golden("screens/message_box.txt");
const char* const SIZE_NOTICE = "Melodex needs a window of at least 80x24 characters.";

// A folder of the test's own, three levels deep, so that no name the bursts type (they never
// type "/" or ".") reaches anything outside it.
struct WorkFolder : ScratchFolder {
    std::string path = file("a/b/c");
    WorkFolder() { std::filesystem::create_directories(path); }
};

SessionOptions in_folder(const WorkFolder& folder) {
    SessionOptions options;
    options.working_folder = folder.path;
    return options;
}

// Random key bytes, and now and then a whole escape sequence: known keys (F8 left out), CSI
// and SS3 sequences with random parameters, OSC and DCS strings, mouse reports, bracketed
// paste, and sequences cut short. Left out are the bytes the terminal itself acts on (Ctrl+C,
// Ctrl+\, Ctrl+Z, XON/XOFF, Ctrl+V), and "/" and ".", so that no typed name leaves the work
// folder.
std::string random_burst(std::mt19937& random, size_t length) {
    static const std::vector<std::string> sequences = {
        "\x1bOP",           "\x1bOQ",           "\x1bOR",           "\x1bOS",     "\x1b[15~",
        "\x1b[17~",         "\x1b[18~",         "\x1b[20~",         "\x1b[21~",   "\x1b[23~",
        "\x1b[24~",         "\x1b[1;2P",        "\x1b[1;5Q",        "\x1b[15;3~", "\x1b[A",
        "\x1bOB",           "\x1b[3~",          "\x1b[5~",          "\x1b[[A",    "\x1b[[E",
        "\x1b[11~",         "\x1b[200~",        "\x1b[201~",        "\x1b[M !!",  "\x1b[<0;10;5M",
        "\x1b]0;title\x07", "\x1bP1$r0m\x1b\\", "\x1b[?1;2c",       "\x1b[",      "\x1bO",
        "\x1b[[",           "\x1b[1;",          "\x1b\x1b",         "\x1bx",      "\x1b\r",
        "\xc3\xa9",         "\xe0\xb8\x81",     "\xf0\x9f\x8e\xb5", "\xe2\x82",   "\xff"};
    std::string burst;
    while (burst.size() < length) {
        int choice = static_cast<int>(random() % 10);
        if (choice == 0) {
            burst += sequences[random() % sequences.size()];
        } else if (choice == 1) {
            burst += "\x1b[";
            for (int i = static_cast<int>(random() % 6); i > 0; --i)
                burst += "0123456789;?<>="[random() % 15];
            burst += static_cast<char>(0x40 + random() % 0x3F);
        } else {
            char byte;
            do {
                byte = static_cast<char>(1 + random() % 255);
            } while (std::string("\x03\x11\x13\x16\x1a\x1c\x1b/.").find(byte) != std::string::npos);
            burst += byte;
        }
    }
    return burst;
}

// Closes whatever dialog is open (ESC, then ENTER for a message box), then F8 and a key: the
// program must still answer and end with status 0, its farewell left on the screen.
void expect_answers_f8(Session& s) {
    for (int attempt = 0; attempt < 12; ++attempt) {
        s.keys({"Esc", "Enter", "F8"});
        ASSERT_TRUE(s.wait_for_idle());
        // ESC may have been the key that ended the farewell an attempt before.
        if (s.running() && s.row(13).find("Press Any Key To Exit ...") == std::string::npos)
            continue;
        s.type("x");
        EXPECT_EQ(s.wait_for_exit(), 0);
        EXPECT_TRUE(s.text_after_exit().starts_with("Thank You For Using Melodex"))
            << s.text_after_exit();
        return;
    }
    ADD_FAILURE() << "the program no longer answers F8; its screen:\n" << s.screen_text();
}

termios line_settings(const Session& s) {
    termios settings{};
    EXPECT_EQ(tcgetattr(s.pty(), &settings), 0);
    return settings;
}

bool canonical_with_echo(const termios& settings) {
    return (settings.c_lflag & ICANON) && (settings.c_lflag & ECHO);
}

}  // namespace

// Sends keys by name ("F1", "Enter", ...) or, for anything longer than a key name, as text.
void press(Session& s, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        bool named =
            key.size() == 1 || key == "Enter" || key == "Esc" || (key[0] == 'F' && key.size() <= 3);
        if (named) {
            s.key(key);
        } else {
            s.type(key);
        }
    }
}

// The F1 wizard with preset 1, title order, on the folder "music" of the work folder.
const std::vector<std::string> FILL_LIST = {"F1",    "1", "n", "n",   "Enter", "t",   "Enter",
                                            "music", "Enter", "y", "n", "Enter"};

std::vector<std::string> after_fill(std::vector<std::string> keys) {
    keys.insert(keys.begin(), FILL_LIST.begin(), FILL_LIST.end());
    return keys;
}

// Every dialog (and the main screen itself) takes bursts of noise, reached by its keys and
// recognised by a text it shows; afterwards the program still runs and F8 ends it normally.
TEST(TerminalFaultsE2E, RandomBytesAtEveryDialogLeaveTheProgramAnswering) {
    const struct {
        const char* name;
        std::vector<std::string> keys;
        const char* shows;
    } dialogs[] = {
        {"main screen", {}, " - Exit"},
        {"format dialog", {"F1"}, "Choose String Fromat"},
        {"custom format dialog", {"F1", "7", "n", "n", "Enter"}, "Enter First Substring"},
        {"sort dialog", {"F1", "1", "n", "n", "Enter"}, "Select Sorting Method"},
        {"folder dialog", {"F1", "1", "n", "n", "Enter", "t", "Enter"}, "Enter Path To Search"},
        {"message box", {"F4"}, "**ERROR**"},
        {"text report dialog", after_fill({"F2"}), "Generate ASCII *.txt"},
        {"HTML report dialog", after_fill({"F3"}), "Enter Filename For HTML"},
        {"format dialog over a list", after_fill({"F4"}), "Choose String Fromat"},
        {"list file writer", after_fill({"F5"}), "Save Binary DAT File As"},
        {"list file reader", {"F6"}, "Enter Filename Of Binary DAT File"},
        {"MPEG dialog", {"F7"}, "Extract MPEG Info From"},
        {"MPEG information box", {"F7", "song.mp3", "Enter", "Enter"}, "MPEG File Information"},
    };
    std::mt19937 random(20240607);
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.name);
        WorkFolder folder;
        std::filesystem::create_directories(folder.path + "/music");
        std::ofstream(folder.path + "/music/Morning Rain - The Lanterns.mp3").put('\n');
        std::ifstream fixture(std::string(MELODEX_TEST_DATA) + "/mpeg/cbr_plain.mp3",
                              std::ios::binary);
        std::ofstream(folder.path + "/song.mp3", std::ios::binary) << fixture.rdbuf();
        Session s(in_folder(folder));
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        press(s, dialog.keys);
        ASSERT_TRUE(s.wait_for_text(dialog.shows)) << "the dialog did not open";
        for (int round = 0; round < 3; ++round) {
            s.bytes(random_burst(random, 1500));
            ASSERT_TRUE(s.wait_for_idle());
        }
        expect_answers_f8(s);
    }
}

// A line being typed survives resizes: keys typed while the window is too small are kept.
TEST(TerminalFaultsE2E, ResizeInTheMiddleOfTypingAName) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.key("F6");
    ASSERT_TRUE(s.wait_for_text("Enter Filename Of Binary DAT File"));
    s.type("abc");
    ASSERT_TRUE(s.wait_for_text("abc", 13));
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_text(SIZE_NOTICE, 1));
    s.type("def");
    ASSERT_TRUE(s.wait_for_idle());
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_text("abcdef", 13));
    s.type("g");
    EXPECT_TRUE(s.wait_for_text("abcdefg", 13));
    EXPECT_TRUE(s.wait_for_text("Enter Filename Of Binary DAT File", 8));
    expect_answers_f8(s);
}

// A scan of a large tree while the window changes size again and again: the scan ends, the
// count is right, the screen whole; and SIGTERM in the middle of a scan restores the terminal.
TEST(TerminalFaultsE2E, ResizesAndASignalDuringAScan) {
    WorkFolder folder;
    const int folders = 400, names = 25;
    for (int f = 0; f < folders; ++f) {
        std::string sub = folder.path + "/big/" + std::to_string(f);
        std::filesystem::create_directories(sub);
        for (int n = 0; n < names; ++n)
            std::ofstream(sub + "/Song " + std::to_string(n) + " - Band " + std::to_string(f) +
                          ".mp3");
    }
    for (bool signal_it : {false, true}) {
        SCOPED_TRACE(signal_it ? "SIGTERM during the scan" : "resizes during the scan");
        Session s(in_folder(folder));
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        press(s, {"F1", "1", "n", "n", "Enter", "t", "Enter", "big", "Enter", "y", "n"});
        s.key("Enter");
        if (signal_it) {
            s.signal(SIGTERM);
            EXPECT_EQ(s.wait_for_exit(), 128 + SIGTERM);
            EXPECT_TRUE(canonical_with_echo(line_settings(s)));
            EXPECT_TRUE(s.cursor_visible());
            EXPECT_FALSE(s.alternate_screen());
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            s.resize(20, 70);
            ASSERT_TRUE(s.wait_for_text(SIZE_NOTICE, 1));
            s.resize(25, 80);
            ASSERT_TRUE(s.wait_for_text("Melodex V.1.5 (Final)", 1));
        }
        ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!"));
        EXPECT_TRUE(s.wait_for_text("Total Tracks In List: " + std::to_string(folders * names), 4));
        EXPECT_TRUE(s.wait_for_text(" - Exit", 23));
        expect_answers_f8(s);
    }
}

// The window shrinks below 80x24 while a message box is open and keys are typed; when it is
// large enough again the box is back whole, and the keys typed meanwhile were not lost.
TEST(TerminalFaultsE2E, ResizeInTheMiddleOfAMessageBox) {
    Session s;
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    s.key("F4");
    ASSERT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
    s.resize(20, 60);
    ASSERT_TRUE(s.wait_for_text(SIZE_NOTICE, 1));
    s.resize(25, 80);
    ASSERT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
    s.resize(22, 70);
    ASSERT_TRUE(s.wait_for_text(SIZE_NOTICE, 1));
    s.key("Enter");  // typed while the window is too small: closes the box
    ASSERT_TRUE(s.wait_for_idle());
    s.resize(25, 80);
    EXPECT_TRUE(s.wait_for_screen_text(snapshot_text(MAIN_SCREEN)));
    expect_answers_f8(s);
}

// SIGTERM, SIGHUP and SIGINT (also as Ctrl+C typed), at the main screen and inside a message
// box: the program ends by the signal and leaves the terminal as it found it: canonical mode
// and echo back, the cursor visible, the normal screen.
TEST(TerminalFaultsE2E, SignalsLeaveTheTerminalRestored) {
    const struct {
        int number;
        bool typed;
        bool in_box;
    } cases[] = {{SIGTERM, false, false}, {SIGHUP, false, false}, {SIGINT, false, false},
                 {SIGINT, true, false},   {SIGTERM, false, true}, {SIGINT, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.number)) + (c.typed ? " typed" : "") +
                     (c.in_box ? " in a message box" : ""));
        Session s;
        ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
        EXPECT_FALSE(canonical_with_echo(line_settings(s)));
        EXPECT_TRUE(s.alternate_screen());
        if (c.in_box) {
            s.key("F5");
            ASSERT_TRUE(s.wait_for_snapshot(MESSAGE_BOX));
        }
        if (c.typed) {
            s.bytes("\x03");
        } else {
            s.signal(c.number);
        }
        EXPECT_EQ(s.wait_for_exit(), 128 + c.number);
        EXPECT_TRUE(canonical_with_echo(line_settings(s)));
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_FALSE(s.alternate_screen());
    }
}
