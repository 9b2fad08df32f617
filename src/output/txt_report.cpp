#include "output/txt_report.h"

#include <cstring>
#include <string>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "console/utf8.h"
#include "melodex.h"
#include "output/safe_file.h"
#include "output/text_scan.h"

namespace {

constexpr int REPORT_NAME_WIDTH = 40;
// The second column starts after 50 display columns of the first, as a terminal shows them.
constexpr size_t FIRST_COLUMN_WIDTH = 50;
constexpr char COLUMN_OF_BLANKS[FIRST_COLUMN_WIDTH + 1] =
    "                                                  ";
static_assert(sizeof COLUMN_OF_BLANKS - 1 == FIRST_COLUMN_WIDTH);

// A text of a row, each control byte as U+FFFD so that the row stays one line; every other
// byte, one that is not valid UTF-8 included, as it is.
void output_row_text(OutputFile& out, const char* text, size_t length) {
    size_t plain = 0;
    for (size_t at = 0; at < length; ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (!is_control_byte(byte)) continue;
        output_bytes(out, text + plain, at - plain);
        output_text(out, REPLACEMENT_CHARACTER_UTF8);
        plain = at + 1;
    }
    output_bytes(out, text + plain, length - plain);
}

[[gnu::always_inline]] inline void output_row(OutputFile& out, const char* first,
                                              const char* second) {
    size_t first_length = std::strlen(first);
    size_t second_length = std::strlen(second);
    size_t most = first_length + FIRST_COLUMN_WIDTH + second_length + 1;
    if (most <= OUTPUT_ROOM_LIMIT) {
        char* start = output_room(out, most);
        int found = copy_text<TextCare::CONTROL>(start, first, first_length);
        if (!(found & CARE_FOUND)) {
            // Columns as the screen counts them; most names are plain ASCII, one byte each.
            size_t columns = (found & ABOVE_ASCII)
                                 ? static_cast<size_t>(text_cells({first, first_length}))
                                 : first_length;
            // A whole column of blanks, of which the second text covers what is not padding.
            char* at = start + first_length;
            std::memcpy(at, COLUMN_OF_BLANKS, FIRST_COLUMN_WIDTH);
            if (columns < FIRST_COLUMN_WIDTH) at += FIRST_COLUMN_WIDTH - columns;
            if (!(copy_text<TextCare::CONTROL>(at, second, second_length) & CARE_FOUND)) {
                at += second_length;
                *at++ = '\n';
                output_advance(out, static_cast<size_t>(at - start));
                return;
            }
        }
    }
    // A control byte in a name, or a text longer than any file name: piece by piece. A
    // control byte's U+FFFD takes one column, as its glyph does on screen.
    size_t columns = static_cast<size_t>(text_cells({first, first_length}));
    output_row_text(out, first, first_length);
    if (columns < FIRST_COLUMN_WIDTH)
        output_bytes(out, COLUMN_OF_BLANKS, FIRST_COLUMN_WIDTH - columns);
    output_row_text(out, second, second_length);
    output_char(out, '\n');
}

constexpr Box TXT_BOX{TALL_BOX, 5, 19, "Generate ASCII *.txt"};

}  // namespace

void write_txt_report(OutputFile& out) {
    output_text(out, PROGRAM_BANNER);
    output_text(out, " Generated List\n");
    output_text(out, "Coded By ");
    output_text(out, MAKER_NAME);
    output_text(out, "\n\nTotal Tracks Listed: ");
    output_text(out, std::to_string(app.track_count));
    output_text(out, "\n\n");
    bool artist_first = app.txt_layout == ARTIST_FIRST;
    if (artist_first) {
        output_row(out, "Artist", "Title");
        output_row(out, "------", "-----");
    } else {
        output_row(out, "Title", "Artist");
        output_row(out, "-----", "------");
    }
    for (const TrackNode* node = app.track_head; node; node = node->next) {
        if (artist_first) {
            output_row(out, node->artist, node->title);
        } else {
            output_row(out, node->title, node->artist);
        }
    }
}

void run_txt_report_dialog() {
    if (!app.track_head) {
        message_box("**ERROR** You Must First Create A List (F1)");
        return;
    }
    set_attr(ATTR_DIALOG);
    draw_box(TXT_BOX);
    print_at(14, 7, "Select Column Organization:        (T) Title First");
    print_at(49, 8, "(A) Artist First");
    print_at(14, 9, "Enter Choice: ");
    int column_key = ask_key(28, 9, "TtaA");
    if (column_key == 0) {
        close_box(TXT_BOX);
        return;
    }
    set_attr(ATTR_DIALOG);
    print_at(14, 12, "Save As:           (TAB Completes)");
    print_at(14, 16, "(Full Path Not Required, But Permitted)");
    show_cursor();
    LineBuffer name;
    set_path_field(name, REPORT_NAME_WIDTH, COMPLETE_FILES);
    if (!required_field(14, 14, name)) {
        close_box(TXT_BOX);
        return;
    }
    std::string path = expand_home_folder(name.text);
    hide_cursor();
    bool confirmed = confirm_bar(18);
    close_box(TXT_BOX);
    if (!confirmed) return;
    app.txt_layout = (column_key == 'T' || column_key == 't') ? TITLE_FIRST : ARTIST_FIRST;
    log_message("Opening ASCII output file....");
    OutputFile out;
    if (!open_output_file(out, path)) {
        message_box("**ERROR** Opening Output File!");
        return;
    }
    write_txt_report(out);
    if (!close_output_file(out)) {
        message_box("**ERROR** Opening Output File!");
        return;
    }
    log_message("Output File Created Successfully!");
}
