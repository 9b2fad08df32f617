// Scripted key input for tests and fuzzers: the values are read in turn; once they have run
// out, reads give ESC and ENTER alternately (so every dialog ends) and are counted as
// underflows. Keys come from the script whenever no terminal is open.
#pragma once

#include <cstddef>
#include <string_view>

void console_set_script(std::string_view values);
int console_script_underflows();
// Tests: `hook` runs before every scripted read, with the number of values read so far, so a
// test can look at the screen while a dialog waits for its next key. nullptr removes it.
void console_set_script_hook(void (*hook)(size_t values_read));

// For the key reader: whether reads come from the script, the next scripted value (an
// underflow value once the script has run out), and a look at what is left of it.
bool key_script_in_use();
int key_script_next();
bool key_script_waiting();
int key_script_peek();
