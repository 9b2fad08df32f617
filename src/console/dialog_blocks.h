// The pieces every dialog is built from: boxes, answer fields, the confirmation bar and the
// closing erase.
#pragma once

#include <string_view>

struct LineBuffer;

enum BoxStyle { SHORT_BOX, TALL_BOX };

// Paints a box in the colour in effect: top line with the title, blank sides, bottom line.
void draw_box(BoxStyle style, int top_row, int bottom_row, std::string_view title);
// One pass of line input in a blue field as wide as the buffer's capacity; returns the text
// or nullptr after ESC.
const char* input_field(int column, int row, LineBuffer& buffer);
// The same, repeated while the answer is empty.
const char* required_field(int column, int row, LineBuffer& buffer);
// Whether a one-key field shows the keys as they are typed: never, once a key has been
// refused, or every key.
enum KeyEcho { ECHO_NONE, ECHO_AFTER_REFUSAL, ECHO_EACH_KEY };
// Reads a one-key answer out of `keys` at (column, row); returns it (shown in the field, the
// cursor hidden), or 0 when ESC cancels. A refused key is blanked again. Prefixed keys
// (function and cursor keys) are refused whole and show nothing.
int ask_key(int column, int row, std::string_view keys, KeyEcho echo = ECHO_NONE);
// "[ESC To Cancel]" and "[ENTER To Continue]" on `row`; true for ENTER, false for ESC.
bool confirm_bar(int row);
// Waits for ENTER or ESC only; true for ENTER.
bool wait_enter_or_esc();
void erase_area(int column, int first_row, int last_row, int width);
void restore_action_frame();
