#include "output/txt_report.h"

#include <string>

#include "app/main_screen.h"
#include "console/dialog_blocks.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "output/safe_file.h"

namespace {

constexpr int REPORT_NAME_CAPACITY = 40;
// The second column starts after 50 characters (UTF-8 code points) of the first.
constexpr int FIRST_COLUMN_WIDTH = 50;

// Characters as the screen counts them; most names are plain ASCII, one byte each.
int characters_in(std::string_view text) {
    for (char byte : text)
        if (static_cast<unsigned char>(byte) >= 0x80) return text_cells(text);
    return static_cast<int>(text.size());
}

void output_row(OutputFile& out, std::string_view first, std::string_view second) {
    static const std::string blanks(FIRST_COLUMN_WIDTH, ' ');
    output_text(out, first);
    int characters = characters_in(first);
    if (characters < FIRST_COLUMN_WIDTH)
        output_bytes(out, blanks.data(), static_cast<size_t>(FIRST_COLUMN_WIDTH - characters));
    output_text(out, second);
    output_char(out, '\n');
}

void close_txt_box() {
    set_color(0, 0);
    erase_area(12, 5, 19, 59);
    draw_main_screen();  // the box covered parts of the action-box frame
    redraw_log();
}

void cancel_txt_dialog() {
    hide_cursor();
    close_txt_box();
}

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
    set_color(0, 48);
    draw_box(TALL_BOX, 5, 19, "Generate ASCII *.txt");
    set_cursor(14, 7);
    print_text("Select Column Organization:        (T) Title First");
    set_cursor(49, 8);
    print_text("(A) Artist First");
    set_cursor(14, 9);
    print_text("Enter Choice: ");
    int column_key = ask_key(28, 9, "TtaA");
    if (column_key == 0) {
        cancel_txt_dialog();
        return;
    }
    set_color(0, 48);
    set_cursor(14, 12);
    print_text("Save As:           (40 Characters Max)");
    set_cursor(14, 16);
    print_text("(Full Path Not Required, But Permitted)");
    show_cursor();
    LineBuffer name;
    name.capacity = REPORT_NAME_CAPACITY;
    if (!required_field(14, 14, name)) {
        cancel_txt_dialog();
        return;
    }
    std::string path = name.text;
    hide_cursor();
    bool confirmed = confirm_bar(18);
    close_txt_box();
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
