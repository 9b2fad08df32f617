#include "console/dialog_blocks.h"

#include "console/keys.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "console/utf8.h"

void draw_box(BoxStyle style, int top_row, int bottom_row, std::string_view title) {
    int left = style == SHORT_BOX ? 10 : 12;
    int inside = style == SHORT_BOX ? 60 : 57;
    int fill = inside - 7 - text_cells(title);
    set_cursor(left, top_row);
    print_glyph(0xDA);
    print_glyph(0xC4, 5);
    print_text(" ");
    print_text(title);
    print_text(" ");
    print_glyph(0xC4, fill > 0 ? fill : 0);
    print_glyph(0xBF);
    for (int row = top_row + 1; row < bottom_row; ++row) {
        set_cursor(left, row);
        print_glyph(0xB3);
        print_blanks(inside);
        print_glyph(0xB3);
    }
    set_cursor(left, bottom_row);
    print_glyph(0xC0);
    print_glyph(0xC4, inside);
    print_glyph(0xD9);
}

const char* input_field(int column, int row, LineBuffer& buffer) {
    set_color(15, 16);
    show_cursor();
    set_cursor(column, row);
    print_blanks(buffer.capacity);
    set_cursor(column, row);
    return read_line(buffer);
}

const char* required_field(int column, int row, LineBuffer& buffer) {
    for (;;) {
        const char* text = input_field(column, row, buffer);
        if (!text || buffer.result != 0) return text;
    }
}

namespace {

// A key the console would echo: a printable character, ASCII or a whole UTF-8 character.
bool printable_key(const std::string& key) {
    auto lead = static_cast<unsigned char>(key[0]);
    if (key.size() == 1) return lead >= 0x20 && lead < 0x7F;
    if (is_prefixed_key(key)) return false;
    char32_t ch;
    return decode_utf8(key, 0, ch) == key.size();
}

void blank_field(int column, int row) {
    set_cursor(column, row);
    print_text(" ");
    set_cursor(column, row);
}

}  // namespace

int ask_key(int column, int row, std::string_view keys, KeyEcho echo) {
    set_color(15, 16);
    blank_field(column, row);
    show_cursor();
    bool echoing = echo == ECHO_EACH_KEY;
    for (;;) {
        std::string key = console_read_keypress();
        if (echoing && printable_key(key)) print_text(key);
        if (key.size() == 1 && key[0] != '\0' && keys.find(key[0]) != std::string_view::npos) {
            hide_cursor();
            set_cursor(column, row);
            print_text(key);
            return static_cast<unsigned char>(key[0]);
        }
        if (key.size() == 1 && key[0] == KEY_ESC_VALUE) return 0;
        blank_field(column, row);
        if (echo == ECHO_AFTER_REFUSAL) echoing = true;
    }
}

bool wait_enter_or_esc() {
    for (;;) {
        std::string key = console_read_keypress();
        if (key.size() != 1) continue;
        if (key[0] == KEY_ENTER_VALUE) return true;
        if (key[0] == KEY_ESC_VALUE) return false;
    }
}

bool confirm_bar(int row) {
    set_color(0, 48);
    set_cursor(23, row);
    print_text("[ESC To Cancel]");
    set_cursor(42, row);
    print_text("[ENTER To Continue]");
    return wait_enter_or_esc();
}

void erase_area(int column, int first_row, int last_row, int width) {
    set_color(0, 0);
    for (int row = first_row; row <= last_row; ++row) {
        set_cursor(column, row);
        print_blanks(width);
    }
}

void restore_action_frame() {
    set_color(14, 0);
    set_cursor(12, 6);
    print_glyph(0xCD, 24);
    print_text(" Action Box ");
    print_glyph(0xCD, 23);
    set_cursor(12, 18);
    print_glyph(0xCD, 59);
}
