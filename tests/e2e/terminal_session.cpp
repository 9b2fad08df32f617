/*
 * Runs the program on a pseudo-terminal and plays the terminal at the other end with libvterm, so
 * that a test can press keys and look at the screen. Output travels from the pty through pump()
 * into libvterm, whose cells the reading methods turn into text and colours. Named keys and clicks
 * go the other way: libvterm encodes them and hands the bytes back to on_output(), which passes
 * them to write_all(). Nothing is read in the background, so the screen is only as fresh as the
 * last pump(). The wait_for_ methods all go through wait_until(), which pumps, reaps and looks
 * again until the timeout, and the dialog helpers at the end are built on them.
 */
#include "e2e/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/screen.h"
#include "console/utf8.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() takes a negative timeout as no limit. The cast cuts fractions off,
// so 0.7 ms left already counts as 0.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The value is a union: the mouse property fills its number, while the cursor and alternate screen
// properties fill its boolean. For other properties the number passed on may mean nothing, and
// on_terminal_property() ignores them.
int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    int number = prop == VTERM_PROP_MOUSE ? value->number : value->boolean;
    static_cast<Session*>(user)->on_terminal_property(prop, number);
    return 1;
}

// What the terminal answers (key encodings, mouse reports, replies to queries) goes back to
// the program.
void on_vterm_output(const char* bytes, size_t length, void* user) {
    static_cast<Session*>(user)->on_output(bytes, length);
}

// The slots are filled by position, and the fourth is the one for terminal properties. libvterm
// keeps the pointer, so the table must outlive every session.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_settermprop, nullptr, nullptr, nullptr, nullptr,
};

std::string cell_text(const VTermScreenCell& cell) {
    // A cell never written to holds no character; reading it as a blank keeps the columns of a row
    // in line.
    if (cell.chars[0] == 0) return " ";
    std::string out;
    // A cell holds its base character and then any combining ones, ended by a zero unless the
    // array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(out, cell.chars[i]);
    return out;
}

// The default colour is tested first because libvterm marks it with a flag on top of an indexed or
// RGB value. It gives -1, so a test can tell it from palette entry 0.
int palette_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a direct RGB colour: no palette index
}

// The libvterm key of a key name; false for an unknown name.
bool key_of_name(std::string_view name, VTermKey& key) {
    static const struct {
        const char* name;
        VTermKey key;
    } names[] = {
        {"Enter", VTERM_KEY_ENTER},
        {"Tab", VTERM_KEY_TAB},
        {"Backspace", VTERM_KEY_BACKSPACE},
        {"Esc", VTERM_KEY_ESCAPE},
        {"Up", VTERM_KEY_UP},
        {"Down", VTERM_KEY_DOWN},
        {"Left", VTERM_KEY_LEFT},
        {"Right", VTERM_KEY_RIGHT},
        {"Insert", VTERM_KEY_INS},
        {"Delete", VTERM_KEY_DEL},
        {"Home", VTERM_KEY_HOME},
        {"End", VTERM_KEY_END},
        {"PageUp", VTERM_KEY_PAGEUP},
        {"PageDown", VTERM_KEY_PAGEDOWN},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            key = entry.key;
            return true;
        }
    }
    if (name.size() >= 2 && name[0] == 'F') {
        int number = std::atoi(std::string(name.substr(1)).c_str());
        // Turning the number back into text rejects what atoi() lets through: "F1x" and "F01" both
        // parse as 1 but do not read "1". A bare "F" never gets here, so key() can send it as a
        // letter.
        if (number >= 1 && number <= 12 && std::to_string(number) == name.substr(1)) {
            key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(number));
            return true;
        }
    }
    return false;
}

std::string without_trailing_blanks(std::string text) {
    // For a text of blanks only the search gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// One number of a /proc file such as /proc/PID/io ("rchar: 1234"); -1 when it cannot be read.
long long proc_field(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    for (std::string name; in >> name;) {
        long long value = -1;
        if (!(in >> value)) return -1;
        if (name == field + ":") return value;
    }
    return -1;
}

}  // namespace

Session::Session(const SessionOptions& options) : options_(options) {
    vt_ = vterm_new(options.rows, options.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, on_vterm_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // The callbacks are in place before the reset, so the properties that the reset sets already
    // reach this session.
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    // Without this libvterm has no second buffer to switch to when the program asks for the
    // alternate screen.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // mkdtemp() writes the final name over the X's, so this must be an array that can be changed.
    // If it fails, the folder name stays empty and the sanitizer settings and the destructor's
    // reading are both skipped.
    char report_folder[] = "/tmp/melodex-e2e-reports-XXXXXX";
    if (mkdtemp(report_folder)) report_folder_ = report_folder;
    // Built with the sanitizers, the program writes their reports (ASan, LSan, UBSan) to
    // files that the destructor reads; otherwise these settings are never looked at.
    std::vector<std::string> child_env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        // Options already in the environment are kept in front: "detect_leaks=0" becomes
        // "detect_leaks=0:log_path=FOLDER/report".
        std::string options_text = value && *value ? std::string(value) + ":" : std::string();
        if (!report_folder_.empty())
            child_env.push_back(std::string(name) + "=" + options_text +
                                "log_path=" + report_folder_ + "/report");
    }
    // The test's own entries come last, so they win over a sanitizer setting of the same name when
    // the child applies them in order.
    child_env.insert(child_env.end(), options.env.begin(), options.env.end());
    // The pointers lead into options_, the session's own copy, and the list is ready before the
    // fork, so the child has only to use it. execv() needs the null at the end.
    std::vector<char*> argv = {const_cast<char*>(MELODEX_BINARY)};
    for (const std::string& argument : options_.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // The size is given at the fork, so the program finds the right window from its first look.
    // The child gets the pty as its standard streams and controlling terminal, which is what lets
    // a typed Ctrl+C become a signal.
    pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        // With both flags set, wait_until() gives up after its first look instead of using the
        // whole timeout.
        output_closed_ = exited_ = true;
        return;
    }
    // The child leaves through _exit() on failure, so it runs none of the test process's exit
    // handlers and flushes none of its buffers. wait_for_exit() then reports 126 for a folder it
    // could not enter and 127 for a program it could not start.
    if (pid == 0) {
        if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0)
            _exit(126);
        if (options.term.empty()) {
            unsetenv("TERM");
        } else {
            setenv("TERM", options.term.c_str(), 1);
        }
        setenv("LANG", options.lang.c_str(), 1);
        // LC_ALL and LC_CTYPE would override LANG, and LINES and COLUMNS could override the size
        // of the pty, so values inherited from the developer's shell are removed.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LINES", "COLUMNS"})
            unsetenv(name);
        // An entry without "=" names a variable to remove: "HOME" unsets it, "HOME=/x" sets it.
        for (std::string& entry : child_env) {
            if (entry.find('=') == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                // putenv() keeps the pointer instead of copying the text, so child_env must stay
                // alive and unchanged until execv().
                putenv(entry.data());
            }
        }
        execv(MELODEX_BINARY, argv.data());
        _exit(127);
    }
    pid_ = pid;
    // Reads and writes must not block: write_all() has to go on draining output while the program
    // is not taking its input.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

Session::~Session() {
    // A child that has already ended is collected here first, so SIGKILL goes only to one still
    // running. The blocking reap after the kill leaves no zombie and makes sure that nobody is
    // still writing the reports read below.
    reap(WNOHANG);
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        reap(0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
    if (report_folder_.empty()) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(report_folder_, error)) {
        std::ifstream in(entry.path());
        std::stringstream report;
        report << in.rdbuf();
        ADD_FAILURE() << "the program's sanitizer report " << entry.path().filename() << ":\n"
                      << report.str();
    }
    std::filesystem::remove_all(report_folder_, error);
}

void Session::on_output(const char* bytes, size_t length) {
    write_all(bytes, length);
}

void Session::on_terminal_property(int property, int value) {
    if (property == VTERM_PROP_CURSORVISIBLE) cursor_visible_ = value;
    if (property == VTERM_PROP_ALTSCREEN) alternate_screen_ = value;
    if (property == VTERM_PROP_MOUSE) {
        // The current mode follows the program, but the second flag is never cleared: it also
        // shows a mouse mode that was set and taken back between two looks.
        mouse_mode_ = value;
        if (value != VTERM_PROP_MOUSE_NONE) mouse_ever_on_ = true;
    }
}

// Reads what the program wrote, waiting at most `timeout_ms` for the first bytes; feeds it
// all to the terminal. Returns true when anything arrived.
bool Session::pump(int timeout_ms) {
    bool any = false;
    while (!output_closed_) {
        pollfd fd = {master_, POLLIN, 0};
        // Only the first wait may take time. Once something has arrived, the timeout is 0 and the
        // loop ends as soon as the pty is drained.
        int ready = poll(&fd, 1, any ? 0 : timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[4096];
        ssize_t count = read(master_, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            output_closed_ = true;  // EIO once the program's side is closed
            break;
        }
        vterm_input_write(vt_, bytes, static_cast<size_t>(count));
        any = true;
    }
    if (any) vterm_screen_flush_damage(screen_);
    return any;
}

void Session::write_all(const char* bytes, size_t length) {
    long long read_now = bytes_read_by_program();
    // The read count at which the program must have taken these bytes, worked out before writing
    // because it may read them at once. With 100 read and a target of 120, 20 bytes are still on
    // their way, so 5 more make it 125. If it has read 300 meanwhile, files included, the new
    // target is 305.
    read_target_ = std::max(read_target_, read_now) + static_cast<long long>(length);
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeout_ms);
    while (length > 0) {
        ssize_t count = write(master_, bytes, length);
        if (count > 0) {
            bytes += count;
            length -= static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN) return;  // the program has gone
        if (remaining_ms(deadline) == 0) {
            ADD_FAILURE() << "the program stopped reading its terminal";
            return;
        }
        // The program may be blocked writing to us: read its output while we wait.
        pump(0);
        // Waits up to 10 ms for room in the pty, then goes round again, so that output is drained
        // and the deadline checked between tries.
        pollfd fd = {master_, POLLOUT, 0};
        poll(&fd, 1, 10);
    }
}

void Session::reap(int options) {
    // Once collected, the process number may be given to another process, so it is never waited
    // for again. This also makes repeated calls harmless.
    if (exited_ || pid_ < 0) return;
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_) return;
    exited_ = true;
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
    // The shell's convention: a program ended by SIGTERM, signal 15, gives 143.
    if (WIFSIGNALED(status)) exit_status_ = 128 + WTERMSIG(status);
}

// How many bytes the program has read so far (from its terminal and from files); -1 when the
// system does not tell.
long long Session::bytes_read_by_program() const {
    if (pid_ < 0 || exited_) return -1;
    return proc_field("/proc/" + std::to_string(pid_) + "/io", "rchar");
}

// True while the program is blocked waiting for input with no time limit: in poll or ppoll
// without a timeout, or a read of its terminal. Where /proc does not show the system call the
// program is in, this gives true and wait_for_idle rests on the read count alone.
bool Session::waits_for_key() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    std::string first;
    if (!(in >> first)) return true;
    if (first == "running") return false;
    // The first word is the call's number in decimal; its arguments follow in hexadecimal.
    long call = std::strtol(first.c_str(), nullptr, 10);
    unsigned long long arguments[3] = {};
    for (auto& argument : arguments) {
        std::string word;
        if (!(in >> word)) return false;
        argument = std::strtoull(word.c_str(), nullptr, 16);
    }
#ifdef SYS_poll
    // With no time limit; or at the main screen after ESC, for up to a second, for a digit (the
    // key decoder's own pause after ESC is far shorter).
    if (call == SYS_poll) {
        // The timeout is an int in a wider register, so only its low 32 bits count: ffffffff
        // becomes -1, no limit. A timeout of 1000 counts as waiting for a key, one of 100 does
        // not.
        int timeout_ms = static_cast<int>(arguments[2] & 0xFFFFFFFFu);
        return timeout_ms < 0 || timeout_ms >= 500;
    }
#endif
    if (call == SYS_ppoll) return arguments[2] == 0;  // no timeout given
    if (call == SYS_read) return arguments[0] == 0;   // standard input
    return false;
}

void Session::key(std::string_view name) {
    // "S-", "C-" and "A-" in front add Shift, Ctrl and Alt, in any combination.
    int modifiers = VTERM_MOD_NONE;
    // One prefix is taken off each time round: "C-A-x" becomes "A-x", then "x". More than two
    // characters are required so that a key always remains, and "A--" is Alt with a minus.
    while (name.size() > 2 && name[1] == '-') {
        if (name[0] == 'S')
            modifiers |= VTERM_MOD_SHIFT;
        else if (name[0] == 'C')
            modifiers |= VTERM_MOD_CTRL;
        else if (name[0] == 'A')
            modifiers |= VTERM_MOD_ALT;
        else
            break;
        name.remove_prefix(2);
    }
    auto mod = static_cast<VTermModifier>(modifiers);
    VTermKey key;
    if (key_of_name(name, key)) {
        vterm_keyboard_key(vt_, key, mod);
        // A lone ESC is also the first byte of escape sequences and of Alt keys. Waiting until the
        // program has taken it keeps the next key from being read together with it.
        if (key == VTERM_KEY_ESCAPE && mod == VTERM_MOD_NONE) {
            EXPECT_TRUE(wait_for_idle()) << "the ESC key was not taken";
        }
    } else if (name.size() == 1) {
        // Only one byte fits here, so a character outside ASCII, which takes two or more in UTF-8,
        // has to go through type().
        vterm_keyboard_unichar(vt_, static_cast<unsigned char>(name[0]), mod);
    } else {
        ADD_FAILURE() << "unknown key name: " << name;
    }
}

void Session::keys(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        key(name);
}

// Sends the text as it stands, past libvterm's key encoding, and does not wait for the program to
// take it.
void Session::type(std::string_view text) {
    write_all(text.data(), text.size());
}

void Session::bytes(std::string_view raw) {
    write_all(raw.data(), raw.size());
}

void Session::click(int column, int row, int button) {
    pump(0);  // the mouse mode the program asked for last
    // Tests count columns and rows from 1, libvterm from 0. The move comes first because a button
    // event is reported at the last known position, and libvterm sends nothing if the program has
    // not turned mouse reports on.
    vterm_mouse_move(vt_, row - 1, column - 1, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, button, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, button, false, VTERM_MOD_NONE);
}

void Session::resize(int rows, int columns) {
    // Output drawn for the old size is taken in before the emulator changes. The emulator changes
    // before the kernel tells the program, so the redraw lands on a screen of the new size.
    pump(0);
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
}

void Session::signal(int number) {
    // Collects a program that has already ended, so that no signal is sent to its old process
    // number.
    reap(WNOHANG);
    if (!exited_ && pid_ > 0) kill(pid_, number);
}

testing::AssertionResult Session::timed_out(std::string_view what) {
    return testing::AssertionFailure() << (exited_ ? "the program ended" : "timed out")
                                       << " while waiting for " << what << "; the screen:\n"
                                       << screen_text();
}

testing::AssertionResult Session::wait_until(std::string_view what,
                                             const std::function<bool()>& shown) {
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeout_ms);
    for (;;) {
        pump(0);
        // Nothing more can change once the program is gone and its output read.
        reap(WNOHANG);
        // Settled before shown() looks, because shown() may itself read more output. If the
        // program's last output arrives during that look, one more round follows and judges the
        // final screen.
        bool over = exited_ && output_closed_;
        if (shown()) return testing::AssertionSuccess();
        int left = remaining_ms(deadline);
        // The deadline is checked only after a failed look, so a state reached at the last moment
        // still counts, and there is at least one look however short the timeout.
        if (over || left == 0) return timed_out(what);
        // Output wakes this at once; other states (the process's own) are looked at again
        // every few milliseconds.
        pump(std::min(left, 5));
    }
}

// A row number of 0 or less searches the whole screen. Rows are joined by line ends there, so a
// text that wraps onto the next row is not found.
testing::AssertionResult Session::wait_for_text(std::string_view text, int row_number) {
    std::string what = "\"";
    what.append(text).append("\"");
    if (row_number > 0) what.append(" on row ").append(std::to_string(row_number));
    return wait_until(what, [&] {
        std::string shown = row_number > 0 ? row_as_shown(row_number) : screen_text();
        return shown.find(text) != std::string::npos;
    });
}

// The whole row must match, not just a part of it; only blanks at the end are ignored, on both
// sides.
testing::AssertionResult Session::wait_for_row(int row_number, std::string_view text) {
    std::string what = "row " + std::to_string(row_number) + " to read \"";
    what.append(text).append("\"");
    return wait_until(what, [&] {
        return without_trailing_blanks(row_as_shown(row_number)) ==
               without_trailing_blanks(std::string(text));
    });
}

testing::AssertionResult Session::wait_for_screen_text(std::string_view expected) {
    auto result = wait_until("the screen text", [&] { return screen_text() == expected; });
    if (!result) result << "expected:\n" << expected;
    return result;
}

testing::AssertionResult Session::wait_for_snapshot(std::string_view expected) {
    auto result = wait_until("the screen", [&] { return snapshot() == expected; });
    // The message already shows the screen's text, so only the attribute half is added: snapshot()
    // puts the text first, and its length is cut off.
    if (!result)
        result << "its attributes:\n"
               << snapshot().substr(screen_text().size()) << "expected:\n"
               << expected;
    return result;
}

testing::AssertionResult Session::wait_for_cursor(int column, int row_number) {
    return wait_until(
        "the cursor at column " + std::to_string(column) + ", row " + std::to_string(row_number),
        [&] { return cursor_column() == column && cursor_row() == row_number; });
}

// Both tests are needed. A program still in poll() may not have woken for bytes just sent, which
// the read count shows; one that has read them may still be working, which the system call shows.
// An ended program counts as idle too, so a test that needs it alive must ask running().
testing::AssertionResult Session::wait_for_idle() {
    return wait_until("the program to wait for its next key", [&] {
        reap(WNOHANG);
        if (exited_) return true;
        long long read_so_far = bytes_read_by_program();
        if (read_so_far >= 0 && read_so_far < read_target_) return false;
        if (!waits_for_key()) return false;
        pump(0);
        return true;
    });
}

int Session::wait_for_exit() {
    auto result = wait_until("the program to end", [&] {
        reap(WNOHANG);
        return exited_;
    });
    if (!result) {
        ADD_FAILURE() << result.message();
        // Never a real status, since those lie between 0 and 255, so a comparison in the test
        // fails as well.
        return -1;
    }
    // What it wrote last may still be in the pty: read it all.
    while (pump(50)) {
    }
    return exit_status_;
}

// Reads nothing new from the pty, so a caller can take many rows of the same moment. A row outside
// the screen is empty. A byte offset in the result matches a screen column only while the row is
// plain ASCII.
std::string Session::row_as_shown(int row_number) const {
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    std::string out;
    if (row_number < 1 || row_number > rows) return out;
    for (int column = 0; column < columns; ++column) {
        VTermScreenCell cell;
        if (!vterm_screen_get_cell(screen_, VTermPos{row_number - 1, column}, &cell)) break;
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
        out += cell_text(cell);
    }
    return out;
}

std::string Session::row(int row_number) {
    pump(0);
    return row_as_shown(row_number);
}

std::string Session::text_at(int column, int row_number, int width) {
    pump(0);
    std::string text;
    for (int c = column; c < column + width; ++c)
        text += cell_as_shown(c, row_number).text;
    return text;
}

CellInfo Session::cell(int column, int row_number) {
    pump(0);
    return cell_as_shown(column, row_number);
}

CellInfo Session::cell_as_shown(int column, int row_number) const {
    CellInfo info;
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    VTermScreenCell cell;
    // A position outside the screen gives a CellInfo as it was constructed, not a failure.
    if (row_number < 1 || row_number > rows || column < 1 || column > columns ||
        !vterm_screen_get_cell(screen_, VTermPos{row_number - 1, column - 1}, &cell))
        return info;
    info.text = cell_text(cell);
    info.foreground = palette_index(cell.fg, true);
    info.background = palette_index(cell.bg, false);
    info.bold = cell.attrs.bold;
    // Colours are given as the eye sees them: 7 on 4 in reverse video comes back as 4 on 7. A
    // default colour's -1 changes sides as well.
    if (cell.attrs.reverse) std::swap(info.foreground, info.background);
    return info;
}

// The whole screen at one moment: output is read once, before the first row. Reading it row
// by row let bytes that arrived half-way land in rows already taken.
std::string Session::screen_text() {
    pump(0);
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    std::string out;
    for (int row_number = 1; row_number <= rows; ++row_number)
        out += row_as_shown(row_number) + "\n";
    return out;
}

// All text rows come first, then as many rows of attributes with one letter for each column, the
// right half of a wide character included. A cell whose colours are not both among the 16 of the
// palette shows "?".
std::string Session::snapshot() {
    pump(0);
    int rows, columns;
    vterm_get_size(vt_, &rows, &columns);
    std::string text, attrs;
    for (int row_number = 1; row_number <= rows; ++row_number) {
        text += row_as_shown(row_number) + "\n";
        for (int column = 1; column <= columns; ++column) {
            CellInfo shown = cell_as_shown(column, row_number);
            // Palette index to console attribute: curses and the console order red and blue
            // the other way round; the bright bit is the same.
            static constexpr int console_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            auto half = [](int index) {
                if (index < 0 || index > 15) return -1;
                return console_of[index & 7] | (index & 8);
            };
            int foreground = half(shown.foreground), background = half(shown.background);
            // Bold counts as the bright bit, so bold 3 and plain 11 give the same attribute. Bold
            // 3 on 4 becomes 6 with the bright bit, 14, over background 1, which makes 14 + 16 =
            // 30.
            if (shown.bold && foreground >= 0) foreground |= 8;
            attrs += foreground < 0 || background < 0
                         ? '?'
                         : attr_letter(static_cast<uint8_t>(foreground | background << 4));
        }
        attrs += "\n";
    }
    return text + attrs;
}

bool Session::cursor_visible() {
    pump(0);
    return cursor_visible_;
}

int Session::cursor_column() {
    pump(0);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int Session::cursor_row() {
    pump(0);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

bool Session::alternate_screen() {
    pump(0);
    return alternate_screen_;
}

bool Session::running() {
    reap(WNOHANG);
    return !exited_;
}

int Session::mouse_mode() {
    pump(0);
    return mouse_mode_;
}

bool Session::mouse_ever_on() {
    pump(0);
    return mouse_ever_on_;
}

std::string Session::text_after_exit() {
    pump(0);
    // While the alternate screen is still on, the normal one cannot be seen, so there is no text
    // to give.
    if (alternate_screen_) return {};
    std::string out;
    std::istringstream rows(screen_text());
    for (std::string line; std::getline(rows, line);)
        out += without_trailing_blanks(line) + "\n";
    // Drops the empty rows below the last text: "Bye" and three line ends keep just one. A blank
    // screen comes down to a lone line end, which the next step turns into nothing.
    while (out.ends_with("\n\n"))
        out.pop_back();
    if (out == "\n") out.clear();
    return out;
}

// Each answer waits for its own prompt, so no key is sent to a question not yet asked. A failed
// ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void answer_format_dialog(Session& s, char preset, char underscores, char tags) {
    s.key("F1");
    ASSERT_TRUE(s.wait_for_text("Choose String Fromat", 5));
    s.type(std::string(1, preset));
    ASSERT_TRUE(s.wait_for_text("Do You Wish To Convert Underscores To Spaces? (Y/N):", 17));
    s.type(std::string(1, underscores));
    ASSERT_TRUE(s.wait_for_text("Read Titles And Artists From File Tags First? (Y/N):", 18));
    s.type(std::string(1, tags));
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 19));
    s.key("Enter");
}

void answer_sort_dialog(Session& s, char sort) {
    ASSERT_TRUE(s.wait_for_text("Select Sorting Method (Set One Time Only)", 8));
    s.type(std::string(1, sort));
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
    s.key("Enter");
    // Returns only once the folder dialog is open, so the caller can type a path at once.
    ASSERT_TRUE(s.wait_for_text("Enter Path (example: / ) :", 10));
}

void answer_folder_dialog(Session& s, const std::string& folder, char subfolders) {
    ASSERT_TRUE(s.wait_for_text("Enter Path (example: / ) :", 10));
    s.type(folder);
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    s.type(std::string(1, subfolders));
    ASSERT_TRUE(s.wait_for_text("Should Melodex List Other Audio Formats, Too? (Y/N):", 15));
    s.type("n");
    // Stops at the confirmation without pressing ENTER: the caller starts the scan, and can send
    // other bytes in the same write as that ENTER.
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 16));
}

void leave_by_f8(Session& s) {
    s.key("F8");
    ASSERT_TRUE(s.wait_for_text("Press Any Key To Exit ...", 13));
    s.type("x");
    EXPECT_EQ(s.wait_for_exit(), 0);
}
