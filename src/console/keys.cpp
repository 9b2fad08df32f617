#include "console/keys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console/screen.h"
#include "console/terminal.h"
#include "console/utf8.h"

namespace {

// Values decoded from the terminal that have not been read yet.
std::string pending;
size_t pending_pos = 0;

bool script_active = false;
std::string script;
size_t script_pos = 0;
int underflows = 0;
size_t values_read = 0;  // scripted values read, underflows included
void (*script_hook)(size_t) = nullptr;

// A dialog that keeps reading long after its script has run out never ends: stop the run
// rather than spin, so a test or a fuzzer sees it.
constexpr int UNDERFLOW_LIMIT = 100000;

std::chrono::steady_clock::time_point last_flush;
void (*progress_hook)() = nullptr;

int underflow_value() {
    if (++underflows > UNDERFLOW_LIMIT) {
        std::fputs("melodex: a dialog kept reading keys after its script ended\n", stderr);
        std::abort();
    }
    return underflows % 2 == 1 ? KEY_ESC_VALUE : KEY_ENTER_VALUE;
}

bool value_buffered() {
    if (pending_pos < pending.size()) return true;
    return script_active && script_pos < script.size();
}

int peek_buffered() {
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos]);
    return static_cast<unsigned char>(script[script_pos]);
}

}  // namespace

int console_getch() {
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos++]);
    pending.clear();
    pending_pos = 0;
    if (script_active || !terminal_is_open()) {
        if (script_hook) script_hook(values_read);
        ++values_read;
        if (script_active && script_pos < script.size())
            return static_cast<unsigned char>(script[script_pos++]);
        return underflow_value();
    }
    console_flush();
    while (pending.empty())
        terminal_read_key(pending);
    return static_cast<unsigned char>(pending[pending_pos++]);
}

int console_getche() {
    int value = console_getch();
    if (value >= 0x20 && value < 0x7F) print_text(std::string(1, static_cast<char>(value)));
    return value;
}

std::string console_read_keypress() {
    std::string keypress(1, static_cast<char>(console_getch()));
    auto lead = static_cast<unsigned char>(keypress[0]);
    // 0xE0 also begins UTF-8 characters (Thai, Devanagari ...), whose second byte is 0xA0 to
    // 0xBF; no grey key code lies there (71 to 83, 133 to 140).
    bool utf8_lead = lead == KEY_PREFIX_GREY && value_buffered() && peek_buffered() >= 0xA0 &&
                     peek_buffered() <= 0xBF;
    if (lead == KEY_PREFIX_FUNCTION || (lead == KEY_PREFIX_GREY && !utf8_lead)) {
        keypress += static_cast<char>(console_getch());
        return keypress;
    }
    // The rest of a typed UTF-8 character is already waiting: the terminal sends it whole.
    int length = utf8_sequence_length(lead);
    for (int i = 1; i < length && value_buffered() && (peek_buffered() & 0xC0) == 0x80; ++i)
        keypress += static_cast<char>(console_getch());
    return keypress;
}

bool is_prefixed_key(std::string_view keypress) {
    if (keypress.size() != 2) return false;
    auto lead = static_cast<unsigned char>(keypress[0]);
    return lead == KEY_PREFIX_FUNCTION || lead == KEY_PREFIX_GREY;
}

void console_set_script(std::string_view values) {
    script_active = true;
    script.assign(values);
    script_pos = 0;
    underflows = 0;
    values_read = 0;
    pending.clear();
    pending_pos = 0;
}

bool console_script_active() {
    return script_active;
}
int console_script_underflows() {
    return underflows;
}

void console_set_script_hook(void (*hook)(size_t)) {
    script_hook = hook;
}

void console_end_script() {
    script_active = false;
    script.clear();
    script_pos = 0;
}

void console_flush() {
    if (!terminal_is_open()) return;
    terminal_draw(console_screen());
    last_flush = std::chrono::steady_clock::now();
}

void console_set_progress_hook(void (*hook)()) {
    progress_hook = hook;
}

void console_flush_if_due() {
    if (!terminal_is_open()) {
        if (progress_hook) progress_hook();
        return;
    }
    if (std::chrono::steady_clock::now() - last_flush >= std::chrono::milliseconds(30))
        console_flush();
}
