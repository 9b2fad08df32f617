// Helpers for running dialogs on the in-memory screen grid with a scripted key queue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/keys.h"

namespace keys {
inline const std::string ENTER{ENTER_KEY};
inline const std::string ESC{ESC_KEY};
inline const std::string BACKSPACE(1, static_cast<char>(KEY_BACKSPACE_VALUE));
inline const std::string UP = grey_key_values(SCAN_UP);
inline const std::string DOWN = grey_key_values(SCAN_DOWN);
inline const std::string LEFT = grey_key_values(SCAN_LEFT);
inline const std::string RIGHT = grey_key_values(SCAN_RIGHT);
// F1..F12 in the console key protocol.
std::string F(int number);
}  // namespace keys

// A fresh run: empty list and state, the main screen painted and the welcome lines logged,
// and an empty key script (so a dialog that reads past its script gets ESC, ENTER, ...).
void start_fresh_screen();

// Replaces the key script; `script_underflows()` tells how many reads found it empty.
void script_keys(std::string_view values);
int script_underflows();

// The screen as 25 lines of text (UTF-8) and as 25 lines of attribute letters:
// '.' black on black, 'c' black on cyan, 'b' white on blue, 'r' white on red, 'y' yellow,
// 'w' white on black, 'g' grey on black, '#' any other.
std::string screen_text();
std::string screen_attrs();
std::string row_text(int row);
std::string row_attrs(int row);
// The cursor of the grid now: shown or hidden, and where (1-based).
bool cursor_visible();
int cursor_column();
int cursor_row();
// screen_text() followed by screen_attrs(): what a golden snapshot holds.
std::string screen_snapshot();
// Keeps a screen_snapshot() taken just before the script's value number `index` (0-based; a
// function key is two values) is read, that is while the dialog waits for it; call it after
// script_keys(). captured_screen() gives the snapshot, or "" when no read got that far.
void capture_screen_before_value(size_t index);
std::string captured_screen();
// The text rows of a snapshot (its first half), in screen_text() form.
std::string snapshot_text(const std::string& snapshot);
// text_at() on a snapshot taken earlier; rows 26 to 50 of a snapshot are its attributes.
std::string snapshot_text_at(const std::string& snapshot, int column, int row, int width);
// The text of `width` cells from (column, row).
std::string text_at(int column, int row, int width);

// The same read-backs of the screen as it stood when the key script first ran out, for a
// look at a dialog in the middle of its run (the script ends where the test wants to look).
std::string script_end_text_at(int column, int row, int width);
std::string script_end_row_attrs(int row);
int script_end_cursor_column();
bool script_end_cursor_visible();

// Compares `actual` with the golden file tests/data/<name>; with MELODEX_UPDATE_GOLDEN=1 in
// the environment it writes the file instead. Returns an empty string when they agree, else
// a line-by-line difference for the test's message.
std::string compare_golden(const std::string& name, const std::string& actual);
// The golden file tests/data/<name> as it stands.
std::string golden(const std::string& name);
std::string test_data_path(const std::string& name);
