#include "tracks/sort_dialog.h"

#include "console/dialog_blocks.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

void print_at(int column, int row, const char* text) {
    set_cursor(column, row);
    print_text(text);
}

void close_sort_box() {
    set_color(0, 0);
    erase_area(10, 9, 15, 62);
    redraw_log();
}

}  // namespace

void run_sort_dialog() {
    set_color(0, 48);
    draw_box(SHORT_BOX, 8, 16, "Select Sorting Method (Set One Time Only)");
    print_at(13, 10, "(T)  Sort By Title");
    print_at(13, 11, "(A)  Sort By Artist");
    print_at(13, 13, "Enter Sort Option:");
    // The first key is read without echo; once one has been refused, keys show as typed.
    int key = ask_key(32, 13, "tTaA", ECHO_AFTER_REFUSAL);
    if (key == 0 || !confirm_bar(15)) {
        hide_cursor();
        close_sort_box();
        return;
    }
    close_sort_box();
    bool by_title = key == 't' || key == 'T';
    app.sort_method = by_title ? SORT_BY_TITLE : SORT_BY_ARTIST;
    set_color(14, 0);
    print_at(51, 4, by_title ? "Sort Method: SORT BY TITLE " : "Sort Method: SORT BY ARTIST");
    log_message(by_title ? "Sort Method Set To SORT BY TITLE For This Session"
                         : "Sort Method Set To SORT BY ARTIST For This Session");
    app.sort_chosen = 1;
}
