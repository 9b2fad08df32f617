// The real melodex binary on a pseudo-terminal, its screen read back through libvterm as a
// user's terminal would show it. Every wait is for something a test can see: a text, a whole
// screen, the cursor, the program waiting for its next key, its exit. A wait returns as soon
// as that shows and fails the test (showing the screen) only after a long timeout, so a busy
// machine makes a run slower, never red.
//
//     Session s;
//     ASSERT_TRUE(s.wait_for_snapshot(golden("screens/main_screen.txt")));  // screen_fixture.h
//     s.key("F4");
//     ASSERT_TRUE(s.wait_for_text("**ERROR** You Must First Create A List! (F1)", 12));
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct SessionOptions {
    std::vector<std::string> arguments;  // after the program's name
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";  // empty: TERM is not set
    std::string lang = "C.UTF-8";         // LC_ALL, LC_CTYPE, LINES and COLUMNS are never set
    std::vector<std::string> env;         // "NAME=value" sets, a bare "NAME" unsets; last
    std::string working_folder;           // empty: the test's own
    int timeout_ms = 30000;               // how long any one wait may take
};

struct CellInfo {
    std::string text;     // UTF-8, " " for a blank cell
    int foreground = -1;  // palette index 0-15, -1 for the default colour
    int background = -1;
    bool bold = false;
};

class Session {
  public:
    explicit Session(const SessionOptions& options = {});
    // Ends the program if it still runs; a sanitizer report it wrote fails the test.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What the user does. Keys by name as xterm sends them: "F1".."F12", with "S-", "C-",
    // "A-" in front for Shift, Ctrl, Alt; "Enter", "Esc", "Tab", "Backspace", "Up", "Down",
    // "Left", "Right", "Home", "End", "Insert", "Delete", "PageUp", "PageDown"; or one ASCII
    // character. "Esc" goes alone, as a user presses it: the call returns once the program has
    // taken it as the ESC key (it waits for its next key, or has ended). bytes() sends a lone
    // ESC byte without that wait.
    void key(std::string_view name);
    void keys(std::initializer_list<std::string_view> names);
    void type(std::string_view text);  // UTF-8 text as typed
    void bytes(std::string_view raw);  // as they stand: mouse reports, broken sequences
    // A press and release of `button` (1 left, 2 middle, 3 right) at (column, row), 1-based,
    // encoded as the terminal reports it in the mouse mode the program asked for; nothing is
    // sent while the program has asked for no mouse reports.
    void click(int column, int row, int button = 1);
    void resize(int rows, int columns);  // the program gets SIGWINCH
    void signal(int number);

    // Waits. Rows and columns are 1-based; row 0 means anywhere on the screen.
    testing::AssertionResult wait_for_text(std::string_view text, int row = 0);
    // The row reads `text` and then only blanks.
    testing::AssertionResult wait_for_row(int row, std::string_view text);
    // The whole screen reads `expected`: screen_text() form, or snapshot() form (text rows,
    // then attribute rows, as the golden files of tests/data/screens hold them).
    testing::AssertionResult wait_for_screen_text(std::string_view expected);
    testing::AssertionResult wait_for_snapshot(std::string_view expected);
    testing::AssertionResult wait_for_cursor(int column, int row);
    // Any other state the test can see; `what` names it for the failure message.
    testing::AssertionResult wait_until(std::string_view what, const std::function<bool()>& shown);
    // The program has read every byte sent so far, has done all they asked and has drawn its
    // screen: it waits for its next key with no time limit (or has ended). For a test that
    // must know keys were taken before it resizes or signals, or that they changed nothing.
    testing::AssertionResult wait_for_idle();
    // Waits for the program to end; its exit status, 128 + the signal that ended it, or -1
    // (and a failure) after the timeout.
    int wait_for_exit();

    // What the terminal shows now.
    std::string row(int row);  // trailing blanks kept
    std::string text_at(int column, int row, int width);
    CellInfo cell(int column, int row);
    std::string screen_text();  // every row and "\n"
    // The screen in the form of the grid's screen_snapshot() (see support/screen_fixture.h):
    // its rows of text, then as many rows of attribute letters, each colour read back from the
    // palette indexes the terminal shows; compare it with the screen tests' golden files.
    std::string snapshot();
    bool cursor_visible();
    int cursor_column();
    int cursor_row();
    bool alternate_screen();
    bool running();        // the program has not ended yet
    int mouse_mode();      // VTERM_PROP_MOUSE_NONE, _CLICK, _DRAG or _MOVE
    bool mouse_ever_on();  // the program asked for mouse reports at some time
    // What the normal screen shows once the program has left the alternate screen (everything
    // it printed there): rows without trailing blanks, each ending in "\n", no blank rows at
    // the end. Empty while the alternate screen is shown.
    std::string text_after_exit();
    // The pseudo-terminal's master side, for reading its line settings (tcgetattr).
    int pty() const { return master_; }

    // Used by libvterm's callbacks.
    void on_output(const char* bytes, size_t length);
    void on_terminal_property(int property, int value);

  private:
    bool pump(int timeout_ms);
    void write_all(const char* bytes, size_t length);
    void reap(int options);
    long long bytes_read_by_program() const;
    bool waits_for_key() const;
    std::string row_as_shown(int row) const;
    CellInfo cell_as_shown(int column, int row) const;
    testing::AssertionResult timed_out(std::string_view what);

    SessionOptions options_;
    int pid_ = -1;
    int master_ = -1;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
    int mouse_mode_ = 0;
    bool mouse_ever_on_ = false;
    bool output_closed_ = false;  // the pty gave EOF or EIO: the program has gone
    bool exited_ = false;
    int exit_status_ = -1;
    // What the program must have read before it has taken every byte sent (its read count,
    // from /proc, grows by what it reads).
    long long read_target_ = 0;
    // Sanitizer reports of the program land here, not on its screen, and fail the test.
    std::string report_folder_;
};

// Walks through the dialogs every e2e test needs on its way, each step waiting for the text
// it answers. They fail fatally: call them inside ASSERT_NO_FATAL_FAILURE.
//
// F1 at the main screen and the format dialog: preset `preset` ('1' to '6'), then
// `underscores` ('y' or 'n') to the underscore question, `tags` to the tags question and
// ENTER; the sort dialog opens next.
void answer_format_dialog(Session& s, char preset, char underscores, char tags = 'n');
// The sort dialog: `sort` ('t' or 'a') and ENTER; returns when the folder dialog shows.
void answer_sort_dialog(Session& s, char sort);
// The folder dialog: `folder` typed, ENTER, `subfolders` ('y' or 'n'); returns at its
// confirmation bar, before the ENTER that starts the scan.
void answer_folder_dialog(Session& s, const std::string& folder, char subfolders);
// F8 and a key at the farewell screen; the program ends with status 0.
void leave_by_f8(Session& s);
