#include "console/message_log.h"

#include "console/keys.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

constexpr int LOG_COLUMN = 5;
constexpr int LOG_WIDTH = 73;
constexpr int BOX_TEXT_LIMIT = 56;  // columns 15 to 70, the inside of the box
constexpr int LOG_FULL = LOG_FIRST_ROW + LOG_ROWS;

}  // namespace

void log_message(std::string_view text) {
    MessageLog& log = app.message_log;
    std::string_view row = cut_to_cells(text, LOG_TEXT_LIMIT);
    if (log.next_row >= LOG_FULL) {
        for (int i = 0; i + 1 < LOG_ROWS; ++i)
            log.rows[i] = std::move(log.rows[i + 1]);
        log.rows[LOG_ROWS - 1].assign(row);
        redraw_log();
        return;
    }
    set_cursor(LOG_COLUMN, log.next_row);
    log.rows[log.next_row - LOG_FIRST_ROW].assign(row);
    ++log.next_row;
    set_color(15, 0);
    print_on_row(row);
    print_text("\n");
}

void redraw_log() {
    set_color(15, 0);
    for (int i = 0; i < LOG_ROWS; ++i) {
        set_cursor(LOG_COLUMN, LOG_FIRST_ROW + i);
        print_on_row(app.message_log.rows[i]);
        print_blanks(LOG_WIDTH - text_cells(app.message_log.rows[i]));
        print_text("\n");
    }
}

void message_box(std::string_view text) {
    set_cursor(10, 9);
    set_color(15, 64);
    print_glyph(0xDA);
    print_glyph(0xC4, 5);
    print_text(" Melodex Message ");
    print_glyph(0xC4, 38);
    print_glyph(0xBF);
    for (int row = 10; row <= 14; ++row) {
        set_cursor(10, row);
        print_glyph(0xB3);
        print_blanks(60);
        print_glyph(0xB3);
    }
    set_cursor(10, 15);
    print_glyph(0xC0);
    print_glyph(0xC4, 49);
    set_color(15, 16);
    print_text(" ENTER ");
    set_color(15, 64);
    print_glyph(0xC4, 4);
    print_glyph(0xD9);
    set_cursor(15, 12);
    print_on_row(cut_to_cells(text, BOX_TEXT_LIMIT));
    while (console_read_keypress() != "\r") {
    }
    set_color(15, 0);
    for (int row = 9; row <= 15; ++row) {
        set_cursor(10, row);
        print_blanks(62);
    }
    redraw_log();
}
