#include "app/command_loop.h"

#include "app/command_table.h"
#include "console/keys.h"
#include "console/message_log.h"
#include "mpeg/mpeg_dialog.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/txt_report.h"
#include "tracks/folder_scan.h"
#include "tracks/search_format.h"
#include "tracks/sort_dialog.h"

Command read_command_key() {
    for (;;) {
        int value = console_getch();
        if (value == KEY_PREFIX_GREY) {
            console_getch();  // a cursor key is discarded whole
            continue;
        }
        if (value != KEY_PREFIX_FUNCTION) continue;
        int scan = console_getch();
        for (const CommandEntry& entry : COMMAND_TABLE)
            if (scan == SCAN_F1 + entry.function_key - 1) return entry.command;
    }
}

namespace {

void run_add_to_list_wizard() {
    if (!app.track_head || !app.format_chosen) run_format_dialog();
    if (!app.format_confirmed) return;
    if (app.track_count == 0 && !app.sort_chosen) run_sort_dialog();
    if (app.sort_chosen) run_add_to_list_dialog();
}

void unless_list_empty(void (*dialog)()) {
    if (app.track_head) {
        dialog();
    } else {
        message_box("**ERROR** You Must First Create A List! (F1)");
    }
}

}  // namespace

void dispatch_command(Command command) {
    switch (command) {
        case CMD_ADD_TO_LIST:
            run_add_to_list_wizard();
            break;
        case CMD_GENERATE_TXT:
            run_txt_report_dialog();
            break;
        case CMD_GENERATE_HTML:
            run_html_report_dialog();
            break;
        case CMD_NEW_FORMAT:
            unless_list_empty(run_format_dialog);
            break;
        case CMD_WRITE_DAT:
            unless_list_empty(run_write_dat_dialog);
            break;
        case CMD_READ_DAT:
            run_read_dat_dialog();
            break;
        case CMD_GET_MPEG_INFO:
            run_mpeg_info_dialog();
            break;
        case CMD_EXIT:
            break;
    }
}
