// The terminal backend: the only code that knows the real terminal (ncursesw).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/key_decoder.h"

struct Screen;

enum TerminalOpen {
    TERMINAL_OPENED,
    TERMINAL_NOT_INTERACTIVE,      // standard input or output is not a terminal
    TERMINAL_TYPE_UNSET,           // TERM is not set (or empty)
    TERMINAL_TYPE_UNKNOWN,         // terminfo has no entry for TERM
    TERMINAL_TYPE_CANNOT_ADDRESS,  // the entry has no cursor addressing (cup), as "dumb"
};

// Opens the terminal, with mouse reporting unless `mouse` is false. A terminal it refuses is
// left untouched.
TerminalOpen terminal_open(bool mouse = true);
// Restores the terminal (echo, canonical mode, cursor, normal screen). Safe to call twice.
void terminal_close();
bool terminal_is_open();
void terminal_draw(const Screen& screen);
// Waits for the next key and appends its protocol values to `values`; repaints on resize.
// With a `timeout_ms` of 0 or more, false when no key came within it.
bool terminal_read_key(std::string& values, int timeout_ms = -1);
// Appends the values of every key that has come in, without waiting for more.
void terminal_read_waiting_keys(std::string& values);

// The key table the backend would use on the terminal `term_name` (terminfo's strings added
// to the built-in forms), without opening that terminal; empty when terminfo lacks it.
std::vector<KeySequence> key_table_for_terminal(const char* term_name);
// 1 when terminfo's entry for `term_name` can address the cursor, 0 when it cannot, -1 when
// there is no entry.
int terminal_type_can_address_cursor(const char* term_name);
// The string terminfo gives `capability` ("kf1", "kcuu1" ...) on `term_name`; empty if none.
std::string terminfo_key_string(const char* term_name, const char* capability);
