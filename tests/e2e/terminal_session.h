// Runs the real melodex binary on a pseudo-terminal and reads its screen back through
// libvterm, as a user's terminal would show it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TerminalSession;

struct SessionOptions {
    int rows = 25;
    int columns = 80;
    std::string working_folder;          // empty: the test's own
    std::vector<std::string> extra_env;  // "NAME=value"
    std::string term = "xterm-256color";
};

struct CellInfo {
    std::string text;     // UTF-8, " " for a blank cell
    int foreground = -1;  // palette index 0-15, -1 for the default colour
    int background = -1;
    bool bold = false;
};

TerminalSession* start_session(const SessionOptions& options = {});
// Ends the program if it still runs and frees everything.
void stop_session(TerminalSession* session);

void send_bytes(TerminalSession* session, std::string_view bytes);
// Typed text, and keys by name as xterm sends them: "F1".."F12", "S-F1", "C-F1", "A-F1",
// "Enter", "Esc", "Backspace", "Up", "Down", "Left", "Right", "Home", "End".
void send_text(TerminalSession* session, std::string_view text);
void send_key(TerminalSession* session, std::string_view name);
void resize_session(TerminalSession* session, int rows, int columns);
void send_signal(TerminalSession* session, int signal_number);

// Polls the screen until `text` shows anywhere (or on `row`, 1-based, when row > 0).
bool wait_for_text(TerminalSession* session, std::string_view text, int row = 0,
                   int timeout_ms = 5000);
// Polls until the screen stops changing for `quiet_ms`.
void wait_for_quiet(TerminalSession* session, int quiet_ms = 150, int timeout_ms = 5000);

std::string screen_row(TerminalSession* session, int row);  // 1-based, trailing blanks kept
CellInfo cell_at(TerminalSession* session, int column, int row);
// The screen in the form of the grid's screen_snapshot(): its rows of text, then as many rows
// of attribute letters (see screen_fixture.h), each colour pair read back from the palette
// indexes the terminal shows. Compare it with the same golden files as the screen tests.
std::string session_snapshot(TerminalSession* session);
bool cursor_visible(TerminalSession* session);
int cursor_column(TerminalSession* session);  // 1-based
int cursor_row(TerminalSession* session);
bool on_alternate_screen(TerminalSession* session);
// The pseudo-terminal's master side, for reading its line settings (tcgetattr) in a test.
int session_pty(TerminalSession* session);

// Waits for the program to end; returns its exit status, 128 + signal when a signal ended
// it, or -1 after the timeout.
int wait_for_exit(TerminalSession* session, int timeout_ms = 5000);
// What the normal screen shows once the program has left the alternate screen (everything it
// wrote there): rows without trailing blanks, each ending in "\n", no blank rows at the end.
// Empty while the alternate screen is shown.
std::string normal_screen_text(TerminalSession* session);
