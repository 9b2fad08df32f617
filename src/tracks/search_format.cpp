/*
 * Asks the user how file names split into title and artist, and words the log line that reports
 * the choice. The dialog gathers a format key and two yes/no answers in locals, and writes them to
 * the shared app state only once the confirm bar is accepted. A preset key becomes a format
 * through the table here, while key 7 hands over to the custom format dialog. The stored format is
 * then spelled out as a pattern and shortened to the log's width.
 */
#include "tracks/search_format.h"

#include "console/dialog_blocks.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "tracks/custom_format_dialog.h"

// Row order matters: the pressed key minus '1' is the index into this table, so '4' has to stay at
// index 3.
const FormatPreset FORMAT_PRESETS[FORMAT_PRESET_COUNT] = {
    {'1', "1.  title - artist.mp3", "", " - ", ".mp3", TITLE_FIRST},
    {'2', "2.  artist - title.mp3", "", " - ", ".mp3", ARTIST_FIRST},
    {'3', "3.  (title)artist.mp3", "(", ")", ".mp3", TITLE_FIRST},
    {'4', "4.  (artist)title.mp3", "(", ")", ".mp3", ARTIST_FIRST},
    {'5', "5.  (title)-artist.mp3", "(", ")-", ".mp3", TITLE_FIRST},
    {'6', "6.  (artist)-title.mp3", "(", ")-", ".mp3", ARTIST_FIRST},
};

SearchFormat preset_format(const FormatPreset& preset) {
    return SearchFormat{preset.prefix, preset.separator, preset.suffix, preset.name_order};
}

std::string format_pattern(const SearchFormat& format) {
    bool title_first = format.name_order == TITLE_FIRST;
    return format.prefix + (title_first ? "title" : "artist") + format.separator +
           (title_first ? "artist" : "title") + format.suffix;
}

std::string fitted_to_cells(std::string_view text, int cells) {
    if (text_cells(text) <= cells) return std::string(text);
    std::string_view kept = cut_to_cells(text, cells - 3);
    // Three cells are set aside for the dots. When a wide character straddles the cut, the kept
    // text ends a cell short and a space fills the gap: for 10 cells, 6 kept cells plus " ..."
    // still make 10.
    return std::string(kept) + (text_cells(kept) < cells - 3 ? " ..." : "...");
}

std::string format_set_message(const SearchFormat& format, bool tags_first) {
    constexpr std::string_view TAGS_FIRST = ", Tags First";
    std::string message = "Search Format Set To \"" + format_pattern(format) + "\"";
    if (!tags_first) return fitted_to_cells(message, LOG_TEXT_LIMIT);
    // A long format gives way, so that the row still says where titles come from.
    return fitted_to_cells(message, LOG_TEXT_LIMIT - static_cast<int>(TAGS_FIRST.size())) +
           std::string(TAGS_FIRST);
}

namespace {

const char* const FORMAT_HELP[] = {
    "If Your Format Does Not",
    "Appear In This List,",
    "Choose Option 7 To Create",
    "A Custom Search Format.",
};

void draw_format_menu() {
    set_attr(ATTR_DIALOG);
    draw_box(FORMAT_BOX);
    print_at(15, 7, "Select The Format You Wish To Search Files For:");
    for (int i = 0; i < FORMAT_PRESET_COUNT; ++i)
        print_at(15, 9 + i, FORMAT_PRESETS[i].menu_line);
    print_at(43, 9, "7.  User Defined");
    for (int i = 0; i < 4; ++i)
        print_at(43, 11 + i, FORMAT_HELP[i]);
    print_at(15, 16, "Choose Desired Format:");
}

// Stores the chosen format; false when option 7's dialog was cancelled.
bool store_chosen_format(int key) {
    if (key == '7') return run_custom_format_dialog() == 1;
    app.search_format = preset_format(FORMAT_PRESETS[key - '1']);
    return true;
}

}  // namespace

void run_format_dialog() {
    // Cleared before the first question, so every way of backing out leaves the format
    // unconfirmed.
    app.format_confirmed = 0;
    draw_format_menu();
    int key = ask_key(38, 16, "1234567");
    if (key == 0) {
        close_box(FORMAT_BOX);
        return;
    }
    set_attr(ATTR_DIALOG);
    print_at(15, 17, "Do You Wish To Convert Underscores To Spaces? (Y/N):");
    int answer = ask_key(67, 17, "yYnN");
    if (answer == 0) {
        close_box(FORMAT_BOX);
        return;
    }
    set_attr(ATTR_DIALOG);
    print_at(15, 18, "Read Titles And Artists From File Tags First? (Y/N):");
    int tags_answer = ask_key(67, 18, "yYnN");
    if (tags_answer == 0) {
        close_box(FORMAT_BOX);
        return;
    }
    if (!confirm_bar(19)) {
        // Refusing the bar also clears format_chosen, whereas leaving at an earlier question keeps
        // its value.
        app.format_chosen = 0;
        close_box(FORMAT_BOX);
        return;
    }
    app.convert_underscores = answer == 'y' || answer == 'Y';
    app.read_tags = tags_answer == 'y' || tags_answer == 'Y';
    if (store_chosen_format(key)) {
        app.format_confirmed = 1;
        app.format_chosen = 1;
        // The message is built from app.search_format, so it has to come after the store.
        log_message(format_set_message(app.search_format, app.read_tags));
    }
    close_box(FORMAT_BOX);
}
