// The pieces every dialog is built from: boxes that draw and close themselves, answer fields,
// the confirmation bar and the message box. They stand on the message log, which a closed box
// repaints.
#pragma once

#include <string_view>

struct LineBuffer;

// A short box spans columns 10 to 71, a tall one 12 to 70.
enum BoxStyle { SHORT_BOX, TALL_BOX };

// A dialog's box: its style and its top and bottom lines. Each dialog keeps its box in one
// constant, which both draws and closes it.
struct Box {
    BoxStyle style;
    int top_row;
    int bottom_row;
    const char* title;
};

int box_left(BoxStyle style);
int box_width(BoxStyle style);  // the frame included

// Paints a box in the colour in effect: top line with the title, blank sides, bottom line.
void draw_box(const Box& box);
// Closes what draw_box opened: the cursor hidden, the box's area erased, the action box's
// frame mended where the box covered it, and the log repainted over the rest.
void close_box(const Box& box);
// One pass of line input in a blue field as wide as the buffer's field_width; returns the
// text or nullptr after ESC.
const char* input_field(int column, int row, LineBuffer& buffer);
// The same, repeated while the answer is empty.
const char* required_field(int column, int row, LineBuffer& buffer);
// input_field that starts from the buffer's last answer, shown in the field, for mending it.
const char* edit_field(int column, int row, LineBuffer& buffer);
// Whether a one-key field shows the keys as they are typed: never, once a key has been
// refused, or every key.
enum KeyEcho { ECHO_NONE, ECHO_AFTER_REFUSAL, ECHO_EACH_KEY };
// Reads a one-key answer out of `keys` at (column, row); returns it (shown in the field, the
// cursor hidden), or 0 when ESC cancels. A refused key is blanked again. Prefixed keys
// (function and cursor keys) are refused whole and show nothing.
int ask_key(int column, int row, std::string_view keys, KeyEcho echo = ECHO_NONE);
// "[ESC To Cancel]" and "[ENTER To Continue]" (or `enter_label`) on `row`, in the dialog's
// colours; waits for ENTER or ESC only, or a click on either label. True for ENTER.
bool confirm_bar(int row, std::string_view enter_label = "[ENTER To Continue]");
// The label on the bottom line of a box that waits for ENTER only.
inline constexpr std::string_view ENTER_LABEL = " ENTER ";
// Waits for ENTER, or a click on the ENTER_LABEL at (column, row).
void wait_for_enter_label(int column, int row);
// Shows one line (cut to fit the box) in the red message box until ENTER is pressed.
void message_box(std::string_view text);
