// Key input in the console key protocol: one byte value per call. A function key arrives as
// 0 and its scan code, a grey cursor key as 0xE0 and its code, a typed UTF-8 character as its
// bytes in turn. The values come from the terminal backend or, in tests, from a key script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr int KEY_ENTER_VALUE = 13;
inline constexpr int KEY_ESC_VALUE = 27;
inline constexpr int KEY_BACKSPACE_VALUE = 8;
inline constexpr int KEY_PREFIX_FUNCTION = 0;
inline constexpr int KEY_PREFIX_GREY = 0xE0;

inline constexpr int SCAN_F1 = 59;  // F1..F10 are 59..68
inline constexpr int SCAN_F8 = 66;

// Reads one value without echo; draws the screen first when the read would wait.
int console_getch();
// Reads one value and echoes it at the cursor when it is a printable character.
int console_getche();

// Reads one whole key: a prefix and its code, a whole UTF-8 character, or a single byte.
std::string console_read_keypress();
// True when the key read whole is a prefixed key (function key, cursor key and the like).
bool is_prefixed_key(std::string_view keypress);

// Scripted input for tests and fuzzers: the values are read in turn; once they have run out,
// reads give ESC and ENTER alternately (so every dialog ends) and are counted as underflows.
void console_set_script(std::string_view values);
bool console_script_active();
int console_script_underflows();
void console_end_script();
// Tests: `hook` runs before every scripted read, with the number of values read so far, so a
// test can look at the screen while a dialog waits for its next key. nullptr removes it.
void console_set_script_hook(void (*hook)(size_t values_read));

// Drawing: `console_flush` draws the grid now; `console_flush_if_due` draws it when 30 ms
// have passed since the last draw, for long work such as a folder scan.
void console_flush();
void console_flush_if_due();
// Without a terminal (the command-line mode), console_flush_if_due calls `hook` instead, so
// long work can show its progress some other way. nullptr removes it.
void console_set_progress_hook(void (*hook)());
