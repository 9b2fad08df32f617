#include "app/command_loop.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "app/command_table.h"
#include "console/dialog_blocks.h"
#include "console/keys.h"
#include "console/message_log.h"
#include "media/mpeg_dialog.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/txt_report.h"
#include "tracks/folder_scan.h"
#include "tracks/search_format.h"
#include "tracks/sort_dialog.h"

namespace {

constexpr size_t COMMAND_COUNT = std::size(COMMAND_TABLE);

// How long the main screen waits after ESC for the digit that makes it a function key.
constexpr int ESC_DIGIT_WAIT_MS = 1000;

// Each legend entry, key name and text, clicks as its function key.
struct LegendClicks {
    std::array<std::string, COMMAND_COUNT> keys;
    std::array<ClickArea, COMMAND_COUNT> areas;
};

const LegendClicks& legend_clicks() {
    static const LegendClicks clicks = [] {
        LegendClicks made;
        for (size_t i = 0; i < COMMAND_COUNT; ++i) {
            const CommandEntry& entry = COMMAND_TABLE[i];
            made.keys[i] = function_key_values(entry.function_key);
            int width = static_cast<int>(std::strlen(entry.key_name) + std::strlen(entry.text));
            made.areas[i] = ClickArea{entry.column, entry.row, width, made.keys[i]};
        }
        return made;
    }();
    return clicks;
}

// The entry whose function key, or Alt with its digit, `key` is.
const CommandEntry* command_of_key(const std::string& key) {
    for (const CommandEntry& entry : COMMAND_TABLE) {
        const unsigned char digit = static_cast<unsigned char>('0' + entry.function_key);
        if (key == function_key_values(entry.function_key) || key == alt_key_values(digit))
            return &entry;
    }
    return nullptr;
}

// The entry whose digit ("1" for F1) `key` is.
const CommandEntry* command_of_digit(const std::string& key) {
    for (const CommandEntry& entry : COMMAND_TABLE)
        if (key.size() == 1 && key[0] == '0' + entry.function_key) return &entry;
    return nullptr;
}

}  // namespace

Command read_command_key() {
    const std::span<const ClickArea> legend = legend_clicks().areas;
    std::string key = console_read_keypress(legend);
    for (;;) {
        if (const CommandEntry* entry = command_of_key(key)) return entry->command;
        if (key == ESC_KEY) {
            // ESC then a digit, for terminals that keep the function keys to themselves. Any
            // other key within the wait counts as itself.
            std::optional<std::string> next =
                console_read_keypress_within(ESC_DIGIT_WAIT_MS, legend);
            if (next) {
                if (const CommandEntry* entry = command_of_digit(*next)) return entry->command;
                key = std::move(*next);
                continue;
            }
        }
        key = console_read_keypress(legend);
    }
}

namespace {

void run_add_to_list_wizard() {
    if (!app.track_head || !app.format_chosen) run_format_dialog();
    if (!app.format_confirmed) return;
    if (app.track_count == 0 && !app.sort_chosen) run_sort_dialog();
    // A list read by F6 while the sort dialog was left by ESC is in the order in force, which
    // therefore counts as chosen.
    if (app.sort_chosen || app.track_head) run_add_to_list_dialog();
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
