// The terminal backend: the only code that knows the real terminal (ncursesw).
#pragma once

#include <cstddef>
#include <string>

struct Screen;

// Opens the terminal; false when standard input or output is not a terminal.
bool terminal_open();
// Restores the terminal (echo, canonical mode, cursor, normal screen). Safe to call twice.
void terminal_close();
bool terminal_is_open();
void terminal_draw(const Screen& screen);
// Waits for the next key and appends its protocol values to `values`; repaints on resize.
void terminal_read_key(std::string& values);
// Ends the run when SIGTERM, SIGHUP or SIGINT came in, after restoring the terminal.
void terminal_check_signals();
