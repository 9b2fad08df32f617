// The terminal backend. Output goes through ncursesw, which sends only what changed; input is
// read from standard input directly and decoded by the key decoder, so every form of every
// key is known to one table and ESC timing is ours.
#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "console/key_decoder.h"
#include "console/keys.h"
#include "console/screen.h"

namespace {

constexpr int MINIMUM_COLUMNS = 80;
constexpr int MINIMUM_ROWS = 24;
constexpr int ESC_DELAY_MS = 25;
constexpr const char* SIZE_NOTICE = "Melodex needs a window of at least 80x24 characters.";
// Mouse reports of button presses and releases (1000), in the SGR form (1006), so that any
// column can be told; a terminal without 1006 keeps to the old form.
constexpr const char* MOUSE_ON = "\x1b[?1000h\x1b[?1006h";
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1000l";

SCREEN* term_screen = nullptr;
bool utf8_locale = true;
bool sixteen_colours = false;
std::vector<KeySequence> key_table;
std::string input_bytes;  // read from the terminal, not decoded yet
short pair_of_attr[256];
short next_pair = 1;
bool mouse_reporting = false;  // asked for at open; off while the program is stopped

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t suspend_pending = 0;
volatile sig_atomic_t quit_signal = 0;

void on_signal(int number) {
    int saved = errno;
    if (number == SIGWINCH) {
        resize_pending = 1;
    } else if (number == SIGTSTP) {
        suspend_pending = 1;
    } else {
        quit_signal = number;
    }
    if (signal_pipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = write(signal_pipe[1], &byte, 1);
    }
    errno = saved;
}

// Ends the run on SIGTERM, SIGHUP or SIGINT once the terminal is restored, so the shell sees
// the signal as the cause.
[[noreturn]] void leave_on_signal(int number) {
    terminal_close();
    std::signal(number, SIG_DFL);
    raise(number);
    _exit(128 + number);
}

void write_to_terminal(const char* bytes) {
    size_t length = std::strlen(bytes);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void set_mouse_modes(bool on) {
    if (mouse_reporting) write_to_terminal(on ? MOUSE_ON : MOUSE_OFF);
}

void catch_signal(int number) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

// Ctrl+Z: the shell gets its terminal back as it was (mouse reports off) while the program is
// stopped; after fg the modes come back and the whole screen is drawn again.
void suspend() {
    suspend_pending = 0;
    set_mouse_modes(false);
    endwin();
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    catch_signal(SIGTSTP);
    set_mouse_modes(true);
    clearok(curscr, TRUE);
    resize_pending = 1;  // the window may have changed meanwhile
}

void check_quit() {
    if (quit_signal) leave_on_signal(quit_signal);
    if (suspend_pending) suspend();
}

void install_signal_handlers() {
    if (signal_pipe[0] < 0 && pipe(signal_pipe) == 0) {
        for (int fd : signal_pipe)
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (int fd : signal_pipe)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (int number : {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP})
        catch_signal(number);
}

// No flow control: Ctrl+S must not freeze the screen, and Ctrl+S and Ctrl+Q arrive as keys.
// Saved as the program's mode, so a return from Ctrl+Z keeps it.
void turn_off_flow_control() {
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
}

short curses_colour(int cga) {
    static constexpr short map[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                     COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    short colour = map[cga & 7];
    if ((cga & 8) && sixteen_colours) colour = static_cast<short>(colour + 8);
    return colour;
}

// The curses attributes and colour pair of one console attribute; pairs are made on first use.
attr_t curses_attrs(uint8_t attr, short& pair) {
    pair = 0;
    attr_t extra = A_NORMAL;
    if ((attr & 0x08) && !sixteen_colours) extra |= A_BOLD;
    if (!has_colors()) {
        if (attr & 0xF0) extra |= A_REVERSE;
        return extra;
    }
    if (pair_of_attr[attr] == 0 && next_pair < COLOR_PAIRS) {
        init_pair(next_pair, curses_colour(attr & 0x0F), curses_colour(attr >> 4));
        pair_of_attr[attr] = next_pair++;
    }
    pair = pair_of_attr[attr];
    return extra;
}

// Box lines without a UTF-8 locale: the terminal's own line set, single lines for double.
chtype acs_for(char32_t ch) {
    switch (ch) {
        case U'\u2502':
        case U'\u2551':
            return ACS_VLINE;
        case U'\u2500':
        case U'\u2550':
            return ACS_HLINE;
        case U'\u250C':
        case U'\u2554':
            return ACS_ULCORNER;
        case U'\u2510':
        case U'\u2557':
            return ACS_URCORNER;
        case U'\u2514':
        case U'\u255A':
            return ACS_LLCORNER;
        case U'\u2518':
        case U'\u255D':
            return ACS_LRCORNER;
        default:
            return ch < 0x7F && ch >= 0x20 ? static_cast<chtype>(ch) : static_cast<chtype>('?');
    }
}

// A cell as the terminal is to draw it, in the columns the grid gives it: where the C
// library's idea of a character's width differs from the grid's (an older Unicode), the cell
// shows U+FFFD, and a wide one a blank after it, so the terminal never moves what follows.
int terminal_cell(const ScreenCell& cell, int grid_columns, wchar_t text[CCHARW_MAX + 1]) {
    int length = 0;
    text[length++] = static_cast<wchar_t>(cell.ch);
    if (wcwidth(text[0]) != grid_columns) {
        text[0] = L'\uFFFD';
        grid_columns = 1;
    }
    for (char32_t mark : cell.marks) {
        if (mark == 0 || length == CCHARW_MAX) break;
        if (wcwidth(static_cast<wchar_t>(mark)) == 0) text[length++] = static_cast<wchar_t>(mark);
    }
    text[length] = 0;
    return grid_columns;
}

void draw_grid(const Screen& screen) {
    int rows = LINES < SCREEN_ROWS ? LINES : SCREEN_ROWS;
    for (int row = 0; row < rows; ++row) {
        if (utf8_locale) {
            // The tail cell of a wide character is not passed on: curses gives the character
            // its two columns itself.
            cchar_t cells[SCREEN_COLUMNS + 1] = {};
            int count = 0;
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                const ScreenCell& cell = screen.cells[row][column];
                if (cell.wide_tail) continue;
                bool wide = column + 1 < SCREEN_COLUMNS && screen.cells[row][column + 1].wide_tail;
                wchar_t text[CCHARW_MAX + 1];
                short pair;
                attr_t attrs = curses_attrs(cell.attr, pair);
                int drawn = terminal_cell(cell, wide ? 2 : 1, text);
                setcchar(&cells[count++], text, attrs, pair, nullptr);
                if (wide && drawn == 1) setcchar(&cells[count++], L" ", attrs, pair, nullptr);
            }
            mvadd_wchstr(row, 0, cells);
        } else {
            chtype cells[SCREEN_COLUMNS + 1];
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                const ScreenCell& cell = screen.cells[row][column];
                short pair;
                attr_t attrs = curses_attrs(cell.attr, pair);
                cells[column] = acs_for(cell.ch) | attrs | static_cast<chtype>(COLOR_PAIR(pair));
            }
            cells[SCREEN_COLUMNS] = 0;
            mvaddchnstr(row, 0, cells, SCREEN_COLUMNS);
        }
    }
    move(screen.cursor_row - 1, screen.cursor_column - 1);
    curs_set(screen.cursor_visible ? 1 : 0);
}

void draw_size_notice() {
    erase();
    curs_set(0);
    mvaddnstr(0, 0, SIZE_NOTICE, COLS);
}

void apply_resize() {
    resize_pending = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
}

void drain_signal_pipe() {
    char bytes[64];
    while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Waits for input or a signal; returns false when `timeout_ms` passed with no input.
bool wait_for_input(int timeout_ms) {
    for (;;) {
        check_quit();
        if (resize_pending) terminal_draw(console_screen());
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (fds[1].revents & POLLIN) {
            drain_signal_pipe();
            continue;
        }
        if (ready <= 0) return false;
        return true;
    }
}

void read_more_input() {
    char bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count > 0) {
        input_bytes.append(bytes, static_cast<size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        leave_on_signal(SIGHUP);  // the terminal has gone away
    }
}

// The current terminfo entry's string `capability`; nullptr when it has none (absent, or
// cancelled in the entry).
const char* terminfo_string(const char* capability) {
    char* value = tigetstr(capability);
    return value && value != reinterpret_cast<char*>(-1) ? value : nullptr;
}

void add_terminfo_keys(std::vector<KeySequence>& table) {
    auto add = [&table](const char* capability, std::string values, bool fill_gap_only = false) {
        const char* bytes = terminfo_string(capability);
        if (!bytes) return;
        if (fill_gap_only)
            for (const KeySequence& known : table)
                if (known.bytes == bytes) return;
        add_key_sequence(table, bytes, values);
    };
    for (int n = 1; n <= 12; ++n)
        add(("kf" + std::to_string(n)).c_str(), function_key_values(n));
    // kf13-kf24 Shift, kf25-kf36 Ctrl, kf49-kf60 Alt, as xterm and tmux number them. Other
    // terminals number their F13 and up differently (the Linux console's kf13 is Shift+F3), so
    // these only add strings the built-in table does not know.
    const struct {
        int first;
        KeyModifier modifier;
    } modified[] = {{13, MOD_SHIFT}, {25, MOD_CTRL}, {49, MOD_ALT}};
    for (auto group : modified)
        for (int n = 1; n <= 12; ++n)
            add(("kf" + std::to_string(group.first + n - 1)).c_str(),
                function_key_values(n, group.modifier), true);
    const struct {
        const char* capability;
        int code;
    } grey[] = {{"kcuu1", SCAN_UP},     {"kcud1", SCAN_DOWN},   {"kcub1", SCAN_LEFT},
                {"kcuf1", SCAN_RIGHT},  {"khome", SCAN_HOME},   {"kend", SCAN_END},
                {"kich1", SCAN_INSERT}, {"kdch1", SCAN_DELETE}, {"kpp", SCAN_PAGE_UP},
                {"knp", SCAN_PAGE_DOWN}};
    for (auto key : grey)
        add(key.capability, grey_key_values(key.code));
    add("kcbt", std::string(SHIFT_TAB_KEY));
    // The old mouse form, where the terminal's entry says it reports in it (tmux, screen, the
    // Linux console); the SGR form is built in.
    const char* mouse = terminfo_string("kmous");
    if (mouse && std::strcmp(mouse, "\x1b[M") == 0)
        add_key_sequence(table, mouse, {}, FORM_MOUSE_X10);
}

}  // namespace

TerminalOpen terminal_open(bool mouse) {
    if (term_screen) return TERMINAL_OPENED;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return TERMINAL_NOT_INTERACTIVE;
    // Checked before curses sees the terminal, so a refused one is left exactly as it was.
    const char* term = std::getenv("TERM");
    if (!term || !*term) return TERMINAL_TYPE_UNSET;
    switch (terminal_type_can_address_cursor(term)) {
        case -1:
            return TERMINAL_TYPE_UNKNOWN;
        case 0:
            return TERMINAL_TYPE_CANNOT_ADDRESS;
        default:
            break;
    }
    term_screen = newterm(nullptr, stdout, stdin);
    if (!term_screen) return TERMINAL_TYPE_UNKNOWN;
    const char* codeset = nl_langinfo(CODESET);
    utf8_locale = codeset && std::strcmp(codeset, "UTF-8") == 0;
    cbreak();  // Ctrl+C stays a signal
    noecho();
    nonl();  // ENTER arrives as 13
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    turn_off_flow_control();
    if (has_colors()) {
        start_color();
        sixteen_colours = COLORS >= 16;
    }
    std::memset(pair_of_attr, 0, sizeof pair_of_attr);
    next_pair = 1;
    key_table = builtin_key_sequences();
    add_terminfo_keys(key_table);
    install_signal_handlers();
    mouse_reporting = mouse;
    set_mouse_modes(true);
    return TERMINAL_OPENED;
}

bool terminal_is_open() {
    return term_screen != nullptr;
}

void terminal_close() {
    if (!term_screen) return;
    curs_set(1);
    endwin();
    set_mouse_modes(false);
    mouse_reporting = false;
    delscreen(term_screen);
    term_screen = nullptr;
    std::fflush(stdout);
}

void terminal_draw(const Screen& screen) {
    if (!term_screen) return;
    check_quit();
    if (resize_pending) apply_resize();
    if (COLS < MINIMUM_COLUMNS || LINES < MINIMUM_ROWS) {
        draw_size_notice();
    } else {
        draw_grid(screen);
    }
    refresh();
}

bool terminal_read_key(std::string& values, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (input_bytes.empty()) {
            int wait = -1;
            if (timeout_ms >= 0) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
                if (left.count() <= 0) return false;
                wait = static_cast<int>(left.count());
            }
            if (wait_for_input(wait)) read_more_input();
            continue;
        }
        DecodeResult result = decode_key(key_table, input_bytes, false);
        if (result.status == DECODE_NEED_MORE) {
            if (wait_for_input(ESC_DELAY_MS)) {
                read_more_input();
                continue;
            }
            result = decode_key(key_table, input_bytes, true);
        }
        input_bytes.erase(0, result.used);
        if (!result.values.empty()) {
            values += result.values;
            return true;
        }
    }
}

void terminal_read_waiting_keys(std::string& values) {
    if (!term_screen) return;
    while (wait_for_input(0))
        read_more_input();
    while (!input_bytes.empty())
        terminal_read_key(values, 0);
}

// term.h turns hundreds of capability names (clear_screen, cursor_visible ...) into macros, so
// it comes last, for the one function that needs its low-level calls.
#include <term.h>

namespace {

// Runs `use` with terminfo set up for `term_name`, leaving the open terminal as it was.
template <typename Use>
bool with_terminfo(const char* term_name, Use use) {
    TERMINAL* saved = cur_term;
    int error = 0;
    if (setupterm(term_name, STDERR_FILENO, &error) != OK) {
        set_curterm(saved);
        return false;
    }
    use();
    del_curterm(cur_term);
    set_curterm(saved);
    return true;
}

}  // namespace

int terminal_type_can_address_cursor(const char* term_name) {
    int can = -1;
    with_terminfo(term_name, [&] { can = terminfo_string("cup") ? 1 : 0; });
    return can;
}

std::vector<KeySequence> key_table_for_terminal(const char* term_name) {
    std::vector<KeySequence> table;
    with_terminfo(term_name, [&] {
        table = builtin_key_sequences();
        add_terminfo_keys(table);
    });
    return table;
}

std::string terminfo_key_string(const char* term_name, const char* capability) {
    std::string bytes;
    with_terminfo(term_name, [&] {
        if (const char* value = terminfo_string(capability)) bytes = value;
    });
    return bytes;
}
