#include "console/message_log.h"

#include "console/dialog_blocks.h"
#include "console/keys.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

constexpr int LOG_COLUMN = 5;
constexpr int LOG_WIDTH = 73;
constexpr int BOX_TEXT_LIMIT = 56;  // columns 15 to 70, the inside of the box
constexpr int LOG_FULL = LOG_FIRST_ROW + LOG_ROWS;
constexpr Box MESSAGE_BOX{SHORT_BOX, 9, 15, "Melodex Message"};
constexpr int ENTER_LABEL_COLUMN = 60;  // " ENTER " on the bottom line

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
    set_attr(ATTR_TEXT);
    print_on_row(row);
    print_text("\n");
}

void redraw_log() {
    set_attr(ATTR_TEXT);
    for (int i = 0; i < LOG_ROWS; ++i) {
        set_cursor(LOG_COLUMN, LOG_FIRST_ROW + i);
        print_on_row(app.message_log.rows[i]);
        print_blanks(LOG_WIDTH - text_cells(app.message_log.rows[i]));
        print_text("\n");
    }
}

void message_box(std::string_view text) {
    set_attr(ATTR_ALERT);
    draw_box(MESSAGE_BOX);
    set_attr(ATTR_FIELD);
    print_at(ENTER_LABEL_COLUMN, MESSAGE_BOX.bottom_row, ENTER_LABEL);
    set_attr(ATTR_ALERT);
    set_cursor(15, 12);
    print_on_row(cut_to_cells(text, BOX_TEXT_LIMIT));
    wait_for_enter_label(ENTER_LABEL_COLUMN, MESSAGE_BOX.bottom_row);
    close_box(MESSAGE_BOX);
}
