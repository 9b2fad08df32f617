#include "tracks/path_pattern_dialog.h"

#include <string>

#include "console/dialog_blocks.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "tracks/path_pattern.h"
#include "tracks/search_format.h"

namespace {

// As wide as the custom format's fields.
constexpr int PATTERN_CAPACITY = 45;

const char* const EXPLANATION[] = {
    "A path pattern reads the folders above a file as well",
    "as its name.  %artist% and %title% (once each),",
    "%album%, %track% (digits), %year% (four digits) and",
    "%skip% stand for text there; / for a folder level.",
    "Example:  %artist%/%album%/%track% - %title%",
    "Two placeholders need text (or a /) between them.",
    "Refer to MANUAL.TXT for a more detailed description.",
};

void draw_pattern_dialog() {
    set_attr(ATTR_DIALOG);
    draw_box(FORMAT_BOX);
    for (int i = 0; i < 7; ++i)
        print_at(15, 7 + i, EXPLANATION[i]);
    print_at(15, 15, "Enter Path Pattern (.mp3 not needed):");
}

// The pattern, as typed and kept by its rules; false when ESC left the field or the bar. A
// pattern that breaks a rule is refused in the message box and stays in the field to be
// mended.
bool ask_path_pattern(SearchFormat& format) {
    LineBuffer typed;
    typed.capacity = PATTERN_CAPACITY;
    draw_pattern_dialog();
    for (;;) {
        if (!edit_field(15, 17, typed)) return false;
        if (typed.result == 0) continue;
        std::string problem = set_path_pattern(typed.text, format);
        if (problem.empty()) break;
        message_box("**ERROR** " + problem);
        draw_pattern_dialog();
    }
    hide_cursor();
    return confirm_bar(19, "[ENTER To Continue");
}

}  // namespace

int run_path_pattern_dialog() {
    SearchFormat format;
    bool confirmed = ask_path_pattern(format);
    if (confirmed) app.search_format = std::move(format);
    close_box(FORMAT_BOX);
    return confirmed ? 1 : 0;
}
