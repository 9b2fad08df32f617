// The terminal backend: the only code that knows the real terminal (ncursesw).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/key_decoder.h"

struct Screen;

// Opens the terminal; false when standard input or output is not a terminal.
bool terminal_open();
// Restores the terminal (echo, canonical mode, cursor, normal screen). Safe to call twice.
void terminal_close();
bool terminal_is_open();
void terminal_draw(const Screen& screen);
// Waits for the next key and appends its protocol values to `values`; repaints on resize.
void terminal_read_key(std::string& values);

// The key table the backend would use on the terminal `term_name` (terminfo's strings added
// to the built-in forms), without opening that terminal; empty when terminfo lacks it.
std::vector<KeySequence> key_table_for_terminal(const char* term_name);
// The string terminfo gives `capability` ("kf1", "kcuu1" ...) on `term_name`; empty if none.
std::string terminfo_key_string(const char* term_name, const char* capability);
