/*
 * Asks for title or artist order and, once the choice is confirmed, stores it in app.sort_method,
 * shows it on the status line and in the log, and sets app.sort_chosen; without a confirmed key
 * none of these change.
 */
#include "tracks/sort_dialog.h"

#include "console/dialog_blocks.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"

namespace {

constexpr Box SORT_BOX{SHORT_BOX, 8, 16, "Select Sorting Method (Set One Time Only)"};

}  // namespace

void run_sort_dialog() {
    set_attr(ATTR_DIALOG);
    draw_box(SORT_BOX);
    print_at(13, 10, "(T)  Sort By Title");
    print_at(13, 11, "(A)  Sort By Artist");
    print_at(13, 13, "Enter Sort Option:");
    // The first key is read without echo; once one has been refused, keys show as typed.
    int key = ask_key(32, 13, "tTaA", ECHO_AFTER_REFUSAL);
    // Key 0 is no choice, so the confirmation bar is skipped.
    bool confirmed = key != 0 && confirm_bar(15);
    close_box(SORT_BOX);
    if (!confirmed) return;
    bool by_title = key == 't' || key == 'T';
    app.sort_method = by_title ? SORT_BY_TITLE : SORT_BY_ARTIST;
    set_attr(ATTR_FRAME);
    // The trailing blank makes both texts 27 characters long.
    print_at(51, 4, by_title ? "Sort Method: SORT BY TITLE " : "Sort Method: SORT BY ARTIST");
    log_message(by_title ? "Sort Method Set To SORT BY TITLE For This Session"
                         : "Sort Method Set To SORT BY ARTIST For This Session");
    app.sort_chosen = 1;
}
