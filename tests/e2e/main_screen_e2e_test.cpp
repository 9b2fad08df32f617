// The real program on a pseudo-terminal: what a user sees and which keys it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"

namespace {

struct Session {
    explicit Session(const SessionOptions& options = {}) : session(start_session(options)) {}
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
    TerminalSession* session;
};

std::string golden(const std::string& name) {
    std::ifstream in(test_data_path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the main screen is painted whole (the legend is drawn last).
bool wait_for_main_screen(TerminalSession* session) {
    if (!wait_for_text(session, "F8 - Exit", 23)) return false;
    wait_for_quiet(session);
    return true;
}

const char* const BOX_TEXT = "**ERROR** You Must First Create A List! (F1)";

}  // namespace

TEST(MainScreenE2E, TextColoursAndGlyphsAreTheGridsSnapshot) {
    Session s;
    ASSERT_TRUE(wait_for_main_screen(s)) << session_snapshot(s);
    EXPECT_EQ(compare_golden("screens/main_screen.txt", session_snapshot(s)), "");
    EXPECT_TRUE(on_alternate_screen(s));
    EXPECT_FALSE(cursor_visible(s));

    // The palette indexes as xterm-256color shows them, and the box glyphs.
    const struct {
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
        CellInfo cell = cell_at(s, c.column, c.row);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.foreground, c.foreground);
        EXPECT_EQ(cell.background, c.background);
    }
}

TEST(MainScreenE2E, F4ShowsTheMessageBoxThatOnlyEnterCloses) {
    Session s;
    ASSERT_TRUE(wait_for_main_screen(s));
    const std::string before = session_snapshot(s);
    send_key(s, "F4");
    ASSERT_TRUE(wait_for_text(s, BOX_TEXT, 12));
    wait_for_quiet(s);  // the box's lower rows may still be on their way
    EXPECT_EQ(cell_at(s, 15, 12).text + cell_at(s, 58, 12).text + cell_at(s, 59, 12).text,
              "*) ");  // columns 15 to 58
    EXPECT_EQ(compare_golden("screens/message_box.txt", session_snapshot(s)), "");
    send_key(s, "Esc");
    send_text(s, "x");
    send_key(s, "F1");
    wait_for_quiet(s);
    EXPECT_TRUE(wait_for_text(s, BOX_TEXT, 12, 100));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Strongly Suggest Reading MANUAL.TXT", 12));
    wait_for_quiet(s);
    // The log is repainted: the same texts, the blanks beside them now white instead of yellow.
    std::string after = session_snapshot(s);
    EXPECT_EQ(after.substr(0, after.size() / 2), before.substr(0, before.size() / 2));
    send_key(s, "F5");
    EXPECT_TRUE(wait_for_text(s, BOX_TEXT, 12));
}

TEST(MainScreenE2E, F8ThenAKeyEndsWithStatusZeroAndLeavesTheFarewell) {
    Session s;
    ASSERT_TRUE(wait_for_main_screen(s));
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    wait_for_quiet(s);
    EXPECT_EQ(compare_golden("screens/farewell.txt", session_snapshot(s)), "");
    send_key(s, "Esc");
    EXPECT_EQ(wait_for_exit(s), 0);
    EXPECT_FALSE(on_alternate_screen(s));
    EXPECT_TRUE(cursor_visible(s));
    std::string farewell = golden("screens/farewell.txt");
    std::string expected;
    for (int row = 0, start = 0; row < 11; ++row) {  // the twelfth is blank
        size_t end = farewell.find('\n', static_cast<size_t>(start));
        std::string line =
            farewell.substr(static_cast<size_t>(start), end - static_cast<size_t>(start));
        line.erase(line.find_last_not_of(' ') + 1);
        expected += line + "\n";
        start = static_cast<int>(end + 1);
    }
    EXPECT_EQ(normal_screen_text(s), expected);
}

TEST(MainScreenE2E, KeysOtherThanF1ToF8DoNothing) {
    Session s;
    ASSERT_TRUE(wait_for_main_screen(s));
    const std::string before = session_snapshot(s);
    send_text(s, "aZ9 ;\t");
    send_text(s, "\xc3\xa9\xe0\xb8\x81");
    for (const char* key :
         {"Enter",  "Backspace", "Up",       "Down", "Left",  "Right",  "Home", "End",  "Insert",
          "Delete", "PageUp",    "PageDown", "F9",   "F10",   "F11",    "F12",  "S-F1", "S-F8",
          "C-F4",   "C-F12",     "A-F5",     "A-F8", "S-F11", "C-S-F2", "A-x",  "C-Up"})
        send_key(s, key);
    send_key(s, "Esc");
    wait_for_quiet(s, 200);
    EXPECT_EQ(session_snapshot(s), before);
    send_key(s, "F4");  // the loop still listens
    EXPECT_TRUE(wait_for_text(s, BOX_TEXT, 12));
}

TEST(MainScreenE2E, ASmallWindowShowsTheNoticeAndGrowingBackRepaintsEverything) {
    Session s;
    ASSERT_TRUE(wait_for_main_screen(s));
    const std::string before = session_snapshot(s);
    resize_session(s, 20, 60);
    ASSERT_TRUE(wait_for_text(s, "Melodex needs a window of at least 80x24 characters.", 1))
        << screen_row(s, 1);
    EXPECT_EQ(screen_row(s, 1).find("Melodex needs"), 0u);
    for (int row = 2; row <= 20; ++row)
        EXPECT_EQ(screen_row(s, row), std::string(60, ' '));
    EXPECT_FALSE(cursor_visible(s));

    resize_session(s, 25, 80);
    ASSERT_TRUE(wait_for_text(s, "F8 - Exit", 23));
    wait_for_quiet(s);
    EXPECT_EQ(session_snapshot(s), before);

    // Keys typed in the small window are not lost, and the state is kept.
    resize_session(s, 20, 60);
    ASSERT_TRUE(wait_for_text(s, "Melodex needs a window", 1));
    send_key(s, "F4");
    wait_for_quiet(s);
    resize_session(s, 25, 80);
    EXPECT_TRUE(wait_for_text(s, BOX_TEXT, 12));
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
    const std::string want = golden("screens/main_screen.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionOptions options;
        options.rows = c.rows;
        options.columns = c.columns;
        options.term = c.term;
        Session s(options);
        ASSERT_TRUE(wait_for_main_screen(s));
        std::string got = session_snapshot(s);
        for (int row = 1; row <= c.rows && row <= 25; ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(snapshot_text_at(got, 1, row, 80), snapshot_text_at(want, 1, row, 80));
            EXPECT_EQ(snapshot_text_at(got, 1, c.rows + row, 80),
                      snapshot_text_at(want, 1, 25 + row, 80));
        }
    }
}

TEST(MainScreenE2E, StartingInASmallWindowWaitsForALargerOne) {
    SessionOptions options;
    options.rows = 20;
    options.columns = 60;
    Session s(options);
    ASSERT_TRUE(wait_for_text(s, "Melodex needs a window of at least 80x24 characters.", 1));
    resize_session(s, 25, 80);
    ASSERT_TRUE(wait_for_main_screen(s));
    EXPECT_EQ(compare_golden("screens/main_screen.txt", session_snapshot(s)), "");
}

TEST(MainScreenE2E, WithoutAUtf8LocaleTheFrameIsDrawnWithTheTerminalsLines) {
    SessionOptions options;
    options.extra_env = {"LANG=C"};
    Session s(options);
    ASSERT_TRUE(wait_for_text(s, "F8 - Exit", 23));
    wait_for_quiet(s);
    EXPECT_EQ(cell_at(s, 3, 6).text, "\u250C");
    EXPECT_EQ(cell_at(s, 4, 6).text, "\u2500");
    EXPECT_EQ(cell_at(s, 78, 12).text, "\u2502");
    EXPECT_EQ(cell_at(s, 78, 18).text, "\u2518");
    EXPECT_EQ(cell_at(s, 3, 6).foreground, 11);
}

TEST(MainScreenE2E, SignalsAndCtrlCRestoreTheTerminal) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_number);
        Session s;
        ASSERT_TRUE(wait_for_main_screen(s));
        ASSERT_TRUE(on_alternate_screen(s));
        if (signal_number == SIGINT) {
            send_text(s, "\x03");  // Ctrl+C, as the terminal turns it into SIGINT
        } else {
            send_signal(s, signal_number);
        }
        EXPECT_EQ(wait_for_exit(s), 128 + signal_number);
        EXPECT_FALSE(on_alternate_screen(s));
        EXPECT_TRUE(cursor_visible(s));
    }
}

namespace {

struct PlainRun {
    int status = -1;
    std::string out, err;
};

// Runs the program with standard input from /dev/null or a fresh pseudo-terminal, and its
// output and errors into pipes: no terminal on one side or the other.
PlainRun run_without_terminal(bool input_is_terminal) {
    PlainRun run;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
    int master = -1, slave = -1;
    if (input_is_terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        int input = input_is_terminal ? slave : open("/dev/null", O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        setenv("TERM", "xterm-256color", 1);
        execl(MELODEX_BINARY, MELODEX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (slave >= 0) close(slave);
    auto read_all = [](int fd) {
        std::string text;
        char bytes[512];
        for (ssize_t count; (count = read(fd, bytes, sizeof bytes)) > 0;)
            text.append(bytes, static_cast<size_t>(count));
        close(fd);
        return text;
    };
    run.out = read_all(out_pipe[0]);
    run.err = read_all(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (master >= 0) close(master);
    return run;
}

}  // namespace

TEST(MainScreenE2E, WithoutATerminalItSaysSoAndEndsWithStatusOne) {
    for (bool input_is_terminal : {false, true}) {
        SCOPED_TRACE(input_is_terminal ? "output is not a terminal" : "input is not a terminal");
        PlainRun run = run_without_terminal(input_is_terminal);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "melodex: this program needs an interactive terminal\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(MainScreenE2E, AnUnknownTerminalTypeIsNamedAndEndsWithStatusOne) {
    SessionOptions options;
    options.term = "no-such-terminal";
    TerminalSession* session = start_session(options);
    EXPECT_EQ(wait_for_exit(session), 1);
    EXPECT_NE(normal_screen_text(session).find("\"no-such-terminal\" is not known"),
              std::string::npos)
        << normal_screen_text(session);
    stop_session(session);
}
