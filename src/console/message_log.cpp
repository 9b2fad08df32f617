/*
 * Each text is kept in the application's message log as well as painted, so the rows can be
 * painted again from memory. While rows are free only the new one is painted; after that the kept
 * rows move up one and all are repainted.
 */
#include "console/message_log.h"

#include <utility>

#include "console/screen.h"
#include "melodex.h"

namespace {

constexpr int LOG_COLUMN = 5;
constexpr int LOG_WIDTH = 73;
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
    set_attr(ATTR_TEXT);
    print_on_row(row);
    print_text("\n");
}

void redraw_log() {
    set_attr(ATTR_TEXT);
    for (int i = 0; i < LOG_ROWS; ++i) {
        set_cursor(LOG_COLUMN, LOG_FIRST_ROW + i);
        print_on_row(app.message_log.rows[i]);
        // The blanks wipe what a longer text left behind: a row of 20 cells gets 53.
        print_blanks(LOG_WIDTH - text_cells(app.message_log.rows[i]));
        print_text("\n");
    }
}
