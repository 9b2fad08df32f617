/*
 * Dialogs are drawn straight onto the screen over the message log, and nothing beneath is saved:
 * closing a box erases its area and has the log painted again. Text fields pass through field_from
 * to the line reader, while one-key answers, the confirmation bar and the message box loop on
 * single keypresses. Clicks on a label arrive as the key it stands for, so those loops test keys
 * alone. Colour is shared screen state: draw_box uses the one in effect, and most other helpers
 * set their own and leave it set.
 */
#include "console/dialog_blocks.h"

#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

constexpr Box MESSAGE_BOX{SHORT_BOX, 9, 15, "Melodex Message"};
constexpr int MESSAGE_TEXT_LIMIT = 56;    // columns 15 to 70, the inside of the box
constexpr int MESSAGE_ENTER_COLUMN = 60;  // " ENTER " on the bottom line

void erase_area(int column, int first_row, int last_row, int width) {
    set_attr(ATTR_BLACK);
    for (int row = first_row; row <= last_row; ++row) {
        set_cursor(column, row);
        print_blanks(width);
    }
}

// The action box's top and bottom lines where a tall box covers them (columns 12 to 70).
void restore_action_frame() {
    set_attr(ATTR_FRAME);
    // 24 + 12 + 23 cells make the 59 from column 12 to column 70; the bottom line is one run of
    // 59.
    set_cursor(12, LOG_FIRST_ROW - 1);
    print_glyph(0xCD, 24);
    print_text(" Action Box ");
    print_glyph(0xCD, 23);
    set_cursor(12, LOG_FIRST_ROW + LOG_ROWS);
    print_glyph(0xCD, 59);
}

}  // namespace

int box_left(BoxStyle style) {
    return style == SHORT_BOX ? 10 : 12;
}

int box_width(BoxStyle style) {
    return style == SHORT_BOX ? 62 : 59;
}

void draw_box(const Box& box) {
    int left = box_left(box.style);
    int inside = box_width(box.style) - 2;
    // The 7 are the five line glyphs before the title and the blank on each side of it. "Melodex
    // Message" in a short box leaves 60 - 7 - 15 = 38 glyphs to reach the corner.
    int fill = inside - 7 - text_cells(box.title);
    set_cursor(left, box.top_row);
    print_glyph(0xDA);
    print_glyph(0xC4, 5);
    print_text(" ");
    print_text(box.title);
    print_text(" ");
    print_glyph(0xC4, fill > 0 ? fill : 0);
    print_glyph(0xBF);
    for (int row = box.top_row + 1; row < box.bottom_row; ++row) {
        set_cursor(left, row);
        print_glyph(0xB3);
        print_blanks(inside);
        print_glyph(0xB3);
    }
    set_cursor(left, box.bottom_row);
    print_glyph(0xC0);
    print_glyph(0xC4, inside);
    print_glyph(0xD9);
}

void close_box(const Box& box) {
    hide_cursor();
    // Erasing comes first, since the frame and the log are painted into the area it blanks.
    erase_area(box_left(box.style), box.top_row, box.bottom_row, box_width(box.style));
    // The log repaints rows 7 to 17 itself; only the frame around it needs mending.
    if (box.top_row < LOG_FIRST_ROW || box.bottom_row >= LOG_FIRST_ROW + LOG_ROWS)
        restore_action_frame();
    redraw_log();
}

namespace {

// Paints the whole field in its colour, then returns to its start, because printing the blanks
// moved the cursor. `kept` is how much of the buffer's last answer the reader starts with.
const char* field_from(int column, int row, LineBuffer& buffer, size_t kept) {
    set_attr(ATTR_FIELD);
    show_cursor();
    set_cursor(column, row);
    print_blanks(field_width(buffer));
    set_cursor(column, row);
    return read_line(buffer, kept);
}

}  // namespace

const char* input_field(int column, int row, LineBuffer& buffer) {
    return field_from(column, row, buffer, 0);
}

const char* edit_field(int column, int row, LineBuffer& buffer) {
    // `result` holds the last answer's length unless the input was cancelled; that marker is no
    // length, so editing then starts from nothing.
    return field_from(column, row, buffer, buffer.result == LINE_CANCELLED ? 0 : buffer.result);
}

const char* required_field(int column, int row, LineBuffer& buffer) {
    for (;;) {
        const char* text = input_field(column, row, buffer);
        // ESC gives null and leaves at once; only an answer of length 0 asks again.
        if (!text || buffer.result != 0) return text;
    }
}

namespace {

void blank_field(int column, int row) {
    set_cursor(column, row);
    print_text(" ");
    set_cursor(column, row);
}

}  // namespace

int ask_key(int column, int row, std::string_view keys, KeyEcho echo) {
    set_attr(ATTR_FIELD);
    blank_field(column, row);
    show_cursor();
    bool echoing = echo == ECHO_EACH_KEY;
    for (;;) {
        std::string key = console_read_keypress();
        if (echoing && is_printable_key(key)) print_text(key);
        // Only single-byte keys can match, so a longer sequence is refused even when its first
        // byte is in `keys`.
        if (key.size() == 1 && key[0] != '\0' && keys.find(key[0]) != std::string_view::npos) {
            hide_cursor();
            // The key may have been echoed already; going back to the field's cell prints it over
            // itself.
            set_cursor(column, row);
            print_text(key);
            return static_cast<unsigned char>(key[0]);
        }
        // The cursor stays visible on this path; close_box hides it.
        if (key == ESC_KEY) return 0;
        blank_field(column, row);
        // Echo begins with the key after the first refused one: with "YN", a first X shows
        // nothing, a following Z is printed and then blanked.
        if (echo == ECHO_AFTER_REFUSAL) echoing = true;
    }
}

bool confirm_bar(int row, std::string_view enter_label) {
    constexpr std::string_view ESC_LABEL = "[ESC To Cancel]";
    set_attr(ATTR_DIALOG);
    print_at(23, row, ESC_LABEL);
    print_at(42, row, enter_label);
    // Each area repeats the position and width of its printed label, so the two must change
    // together.
    const ClickArea labels[] = {
        {23, row, text_cells(ESC_LABEL), ESC_KEY},
        {42, row, text_cells(enter_label), ENTER_KEY},
    };
    for (;;) {
        std::string key = console_read_keypress(labels);
        if (key == ENTER_KEY) return true;
        if (key == ESC_KEY) return false;
    }
}

void wait_for_enter_label(int column, int row) {
    const ClickArea label[] = {{column, row, text_cells(ENTER_LABEL), ENTER_KEY}};
    while (console_read_keypress(label) != ENTER_KEY) {
    }
}

void message_box(std::string_view text) {
    set_attr(ATTR_ALERT);
    draw_box(MESSAGE_BOX);
    set_attr(ATTR_FIELD);
    print_at(MESSAGE_ENTER_COLUMN, MESSAGE_BOX.bottom_row, ENTER_LABEL);
    // The ENTER label was printed in the field colour, so the alert colour is set again for the
    // text.
    set_attr(ATTR_ALERT);
    set_cursor(15, 12);
    print_on_row(cut_to_cells(text, MESSAGE_TEXT_LIMIT));
    wait_for_enter_label(MESSAGE_ENTER_COLUMN, MESSAGE_BOX.bottom_row);
    close_box(MESSAGE_BOX);
}
