/*
 * Runs the custom format dialog: three substrings are typed in turn, one key picks the order of
 * title and artist, and the resulting pattern is shown for confirmation. Each step that is left
 * early returns false up the chain and skips the rest. The answers collect in a local
 * SearchFormat, so app.search_format changes only after the final confirmation, and the box is
 * closed on either outcome.
 */
#include "tracks/custom_format_dialog.h"

#include <string>

#include "console/dialog_blocks.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "melodex.h"
#include "tracks/search_format.h"

namespace {

constexpr int SUBSTRING_CAPACITY = 45;
// The preview starts at column 31 and may reach the box's inside edge, column 69.
constexpr int PREVIEW_COLUMN = 31;
// Both end columns count: 69 - 31 + 1 gives 39 cells.
constexpr int PREVIEW_CELLS = 69 - PREVIEW_COLUMN + 1;

const char* const EXPLANATION[] = {
    "The format string is based on 3 searchable substrings",
    "used to parse filenames. Each filename consists of 2",
    "parts:  the artist part and the title part.  Despite",
    "the order of these parts, there is a substring before",
    "the first part, between the 2 parts, and after the 2nd",
    "part.  Only the 2nd substring MUST be SOMETHING.",
    "Refer to MANUAL.TXT for a more detailed description.",
};

// Takes buffer.result as the length of the text, so it is called only once all three fields have
// been completed.
std::string typed_text(const LineBuffer& buffer) {
    return std::string(buffer.text, buffer.result);
}

void show_order_choice() {
    hide_cursor();
    set_attr(ATTR_DIALOG);
    for (int row = 7; row <= 13; ++row) {
        // 54 blanks from column 15 cover the longest line of EXPLANATION, and rows 7 to 13 are its
        // seven lines.
        set_cursor(15, row);
        print_blanks(54);
    }
    set_cursor(15, 15);
    print_blanks(SUBSTRING_CAPACITY);
    set_cursor(15, 17);
    print_blanks(SUBSTRING_CAPACITY);
    print_at(15, 7, "Choose String Order:                         ");
    print_at(15, 9, "1.  Title then Artist   Example: title - artist.mp3");
    print_at(15, 10, "2.  Artist then Title   Example: artist - title.mp3");
    print_at(15, 12, "Enter Option: ");
}

void show_preview(const SearchFormat& format) {
    hide_cursor();
    set_attr(ATTR_DIALOG);
    print_at(17, 15, "You Have Customized The Following Format String:");
    set_cursor(PREVIEW_COLUMN, 17);
    // A typed Tab or line end shows as its glyph.
    print_on_row(fitted_to_cells(format_pattern(format), PREVIEW_CELLS));
}

// The three substrings and the order, as typed; false when ESC left one of the steps.
bool ask_custom_format(SearchFormat& format) {
    LineBuffer first, second, third;
    first.capacity = second.capacity = third.capacity = SUBSTRING_CAPACITY;
    set_attr(ATTR_DIALOG);
    draw_box(FORMAT_BOX);
    for (int i = 0; i < 7; ++i)
        print_at(15, 7 + i, EXPLANATION[i]);

    print_at(15, 15, "Enter First Substring (Press Enter For None):");
    show_cursor();
    if (!input_field(15, 17, first)) return false;
    set_attr(ATTR_DIALOG);
    // The trailing blanks pad this prompt to the 45 characters of the first one, which it
    // overwrites in place.
    print_at(15, 15, "Enter Second Substring (must be something):  ");
    if (!required_field(15, 17, second)) return false;
    set_attr(ATTR_DIALOG);
    print_at(15, 15, "Enter Third Substring (.mp3 not needed):   ");
    if (!input_field(15, 17, third)) return false;

    show_order_choice();
    // Column 29 is the cell just after the 14 characters of the prompt printed at column 15.
    int order = ask_key(29, 12, "12", ECHO_EACH_KEY);
    if (order == 0) return false;

    // The extension is added even to an empty third field, which then becomes ".mp3" alone.
    format = SearchFormat{typed_text(first), typed_text(second), typed_text(third) + ".mp3",
                          order == '1' ? TITLE_FIRST : ARTIST_FIRST};
    show_preview(format);
    return confirm_bar(19, "[ENTER To Continue");
}

}  // namespace

int run_custom_format_dialog() {
    SearchFormat format;
    bool confirmed = ask_custom_format(format);
    if (confirmed) app.search_format = std::move(format);
    close_box(FORMAT_BOX);
    return confirmed ? 1 : 0;
}
