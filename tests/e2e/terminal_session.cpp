#include "e2e/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "console/screen.h"
#include "console/utf8.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

struct TerminalSession {
    pid_t pid = -1;
    int master = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    bool alternate_screen = false;
    bool output_closed = false;  // the pty gave EOF or EIO: the program has gone
    bool exited = false;
    int exit_status = -1;
    // Sanitizer reports of the program land here, not on its screen, and fail the test.
    std::string report_folder;
};

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->cursor_visible = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) session->alternate_screen = value->boolean;
    return 1;
}

// What the terminal answers (key encodings, replies to queries) goes back to the program.
void write_all(TerminalSession* session, const char* bytes, size_t length);

void on_output(const char* bytes, size_t length, void* user) {
    write_all(static_cast<TerminalSession*>(user), bytes, length);
}

const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_settermprop, nullptr, nullptr, nullptr, nullptr,
};

// Reads what the program wrote, waiting at most `timeout_ms` for the first bytes; feeds it
// all to the terminal. Returns true when anything arrived.
bool pump(TerminalSession* session, int timeout_ms) {
    bool any = false;
    while (!session->output_closed) {
        pollfd fd = {session->master, POLLIN, 0};
        int ready = poll(&fd, 1, any ? 0 : timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[4096];
        ssize_t count = read(session->master, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) {
            session->output_closed = true;  // EIO once the program's side is closed
            break;
        }
        vterm_input_write(session->vt, bytes, static_cast<size_t>(count));
        any = true;
    }
    if (any) vterm_screen_flush_damage(session->screen);
    return any;
}

void write_all(TerminalSession* session, const char* bytes, size_t length) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (length > 0) {
        ssize_t count = write(session->master, bytes, length);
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
        pump(session, 0);
        pollfd fd = {session->master, POLLOUT, 0};
        poll(&fd, 1, 10);
    }
}

std::string cell_text(const VTermScreenCell& cell) {
    if (cell.chars[0] == 0) return " ";
    std::string out;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        append_utf8(out, cell.chars[i]);
    return out;
}

bool get_cell(TerminalSession* session, int column, int row, VTermScreenCell& cell) {
    int rows, columns;
    vterm_get_size(session->vt, &rows, &columns);
    if (row < 1 || row > rows || column < 1 || column > columns) return false;
    VTermPos pos = {row - 1, column - 1};
    return vterm_screen_get_cell(session->screen, pos, &cell) != 0;
}

int palette_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a direct RGB colour: no palette index
}

// One row as the terminal shows it now, without reading more of the program's output.
std::string row_as_shown(TerminalSession* session, int row) {
    int rows, columns;
    vterm_get_size(session->vt, &rows, &columns);
    std::string out;
    for (int column = 1; column <= columns; ++column) {
        VTermScreenCell cell;
        if (!get_cell(session, column, row, cell)) break;
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
        out += cell_text(cell);
    }
    return out;
}

// The whole screen at one moment: output is read once, before the first row. Reading it
// row by row let bytes that arrived half-way land in rows already taken, so wait_for_text
// missed a text that was on screen and waited for output that never came.
std::string screen_text(TerminalSession* session) {
    pump(session, 0);
    int rows, columns;
    vterm_get_size(session->vt, &rows, &columns);
    std::string out;
    for (int row = 1; row <= rows; ++row)
        out += row_as_shown(session, row) + "\n";
    return out;
}

void reap(TerminalSession* session, int options) {
    if (session->exited || session->pid < 0) return;
    int status = 0;
    pid_t done = waitpid(session->pid, &status, options);
    if (done != session->pid) return;
    session->exited = true;
    if (WIFEXITED(status)) session->exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) session->exit_status = 128 + WTERMSIG(status);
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
        if (number >= 1 && number <= 12 && std::to_string(number) == name.substr(1)) {
            key = static_cast<VTermKey>(VTERM_KEY_FUNCTION(number));
            return true;
        }
    }
    return false;
}

}  // namespace

TerminalSession* start_session(const SessionOptions& options) {
    auto* session = new TerminalSession;
    session->vt = vterm_new(options.rows, options.columns);
    vterm_set_utf8(session->vt, 1);
    vterm_output_set_callback(session->vt, on_output, session);
    session->screen = vterm_obtain_screen(session->vt);
    vterm_screen_set_callbacks(session->screen, &screen_callbacks, session);
    vterm_screen_enable_altscreen(session->screen, 1);
    vterm_screen_reset(session->screen, 1);

    char report_folder[] = "/tmp/melodex-e2e-reports-XXXXXX";
    if (mkdtemp(report_folder)) session->report_folder = report_folder;
    // Built with the sanitizers, the program writes their reports (ASan, LSan, UBSan) to
    // files that stop_session reads; otherwise these settings are never looked at.
    std::vector<std::string> sanitizer_env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        std::string options_text = value && *value ? std::string(value) + ":" : std::string();
        sanitizer_env.push_back(std::string(name) + "=" + options_text +
                                "log_path=" + session->report_folder + "/report");
    }

    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    pid_t pid = forkpty(&session->master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        vterm_free(session->vt);
        delete session;
        return nullptr;
    }
    if (pid == 0) {
        if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0)
            _exit(126);
        setenv("TERM", options.term.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LINES", "COLUMNS"})
            unsetenv(name);
        if (!session->report_folder.empty())
            for (std::string& entry : sanitizer_env)
                putenv(entry.data());
        for (const std::string& entry : options.extra_env)
            putenv(const_cast<char*>(entry.c_str()));
        execl(MELODEX_BINARY, MELODEX_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    session->pid = pid;
    fcntl(session->master, F_SETFL, fcntl(session->master, F_GETFL) | O_NONBLOCK);
    return session;
}

void stop_session(TerminalSession* session) {
    if (!session) return;
    reap(session, WNOHANG);
    if (!session->exited) {
        kill(session->pid, SIGKILL);
        reap(session, 0);
    }
    if (session->master >= 0) close(session->master);
    vterm_free(session->vt);
    if (!session->report_folder.empty()) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(session->report_folder, error)) {
            std::ifstream in(entry.path());
            std::stringstream report;
            report << in.rdbuf();
            ADD_FAILURE() << "the program's sanitizer report " << entry.path().filename() << ":\n"
                          << report.str();
        }
        std::filesystem::remove_all(session->report_folder, error);
    }
    delete session;
}

void send_bytes(TerminalSession* session, std::string_view bytes) {
    write_all(session, bytes.data(), bytes.size());
}

void send_text(TerminalSession* session, std::string_view text) {
    send_bytes(session, text);
}

void send_key(TerminalSession* session, std::string_view name) {
    // "S-", "C-" and "A-" in front add Shift, Ctrl and Alt, in any combination.
    int modifiers = VTERM_MOD_NONE;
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
        vterm_keyboard_key(session->vt, key, mod);
    } else if (name.size() == 1) {
        vterm_keyboard_unichar(session->vt, static_cast<unsigned char>(name[0]), mod);
    } else {
        ADD_FAILURE() << "unknown key name: " << name;
    }
}

void resize_session(TerminalSession* session, int rows, int columns) {
    pump(session, 0);
    vterm_set_size(session->vt, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(session->master, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
}

void send_signal(TerminalSession* session, int signal_number) {
    if (!session->exited) kill(session->pid, signal_number);
}

bool wait_for_text(TerminalSession* session, std::string_view text, int row, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    pump(session, 0);
    for (;;) {
        std::string shown = row > 0 ? screen_row(session, row) : screen_text(session);
        if (shown.find(text) != std::string::npos) return true;
        int left = remaining_ms(deadline);
        if (left == 0) return false;
        if (!pump(session, left) && session->output_closed) {
            shown = row > 0 ? screen_row(session, row) : screen_text(session);
            return shown.find(text) != std::string::npos;
        }
    }
}

void wait_for_quiet(TerminalSession* session, int quiet_ms, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (remaining_ms(deadline) > 0) {
        int wait = quiet_ms < remaining_ms(deadline) ? quiet_ms : remaining_ms(deadline);
        if (!pump(session, wait)) return;
    }
}

std::string screen_row(TerminalSession* session, int row) {
    pump(session, 0);
    return row_as_shown(session, row);
}

CellInfo cell_at(TerminalSession* session, int column, int row) {
    pump(session, 0);
    CellInfo info;
    VTermScreenCell cell;
    if (!get_cell(session, column, row, cell)) return info;
    info.text = cell_text(cell);
    info.foreground = palette_index(cell.fg, true);
    info.background = palette_index(cell.bg, false);
    info.bold = cell.attrs.bold;
    if (cell.attrs.reverse) std::swap(info.foreground, info.background);
    return info;
}

std::string session_snapshot(TerminalSession* session) {
    int rows, columns;
    vterm_get_size(session->vt, &rows, &columns);
    std::string text, attrs;
    for (int row = 1; row <= rows; ++row) {
        text += screen_row(session, row) + "\n";
        for (int column = 1; column <= columns; ++column) {
            CellInfo cell = cell_at(session, column, row);
            // Palette index to console attribute: curses and the console order red and blue
            // the other way round; the bright bit is the same.
            static constexpr int console_of[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            auto half = [](int index) {
                if (index < 0 || index > 15) return -1;
                return console_of[index & 7] | (index & 8);
            };
            int foreground = half(cell.foreground), background = half(cell.background);
            if (cell.bold && foreground >= 0) foreground |= 8;
            attrs += foreground < 0 || background < 0
                         ? '?'
                         : attr_letter(static_cast<uint8_t>(foreground | background << 4));
        }
        attrs += "\n";
    }
    return text + attrs;
}

bool cursor_visible(TerminalSession* session) {
    pump(session, 0);
    return session->cursor_visible;
}

int cursor_column(TerminalSession* session) {
    pump(session, 0);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(session->vt), &pos);
    return pos.col + 1;
}

int cursor_row(TerminalSession* session) {
    pump(session, 0);
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(session->vt), &pos);
    return pos.row + 1;
}

bool on_alternate_screen(TerminalSession* session) {
    pump(session, 0);
    return session->alternate_screen;
}

int session_pty(TerminalSession* session) {
    return session->master;
}

int wait_for_exit(TerminalSession* session, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pump(session, 0);
        reap(session, WNOHANG);
        if (session->exited) {
            // What it wrote last is still in the pty: read it all.
            while (pump(session, 50)) {
            }
            return session->exit_status;
        }
        int left = remaining_ms(deadline);
        if (left == 0) return -1;
        int wait = left < 20 ? left : 20;
        if (session->output_closed) {
            poll(nullptr, 0, wait);  // nothing more to read: only the exit is awaited
        } else {
            pump(session, wait);
        }
    }
}

std::string normal_screen_text(TerminalSession* session) {
    pump(session, 0);
    if (session->alternate_screen) return {};
    std::string text = screen_text(session);
    // Rows without their trailing blanks, and no blank rows at the end.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
        start = end + 1;
    }
    while (out.size() >= 2 && out.ends_with("\n\n"))
        out.pop_back();
    if (out == "\n") out.clear();
    return out;
}
