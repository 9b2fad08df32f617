/*
 * Sets up the console and paints the fixed parts of the screen: banner, track total, an empty
 * framed box and the key legend. The welcome lines are logged last, since painting the box
 * afterwards would blank its rows again.
 */
#include "app/main_screen.h"

#include "app/command_table.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"

void start_main_screen() {
    init_console();
    clear_screen();
    draw_main_screen();
    show_welcome();
}

void draw_main_screen() {
    hide_cursor();
    set_attr(ATTR_FRAME);
    set_cursor(1, 1);
    print_text(PROGRAM_BANNER);
    print_text(" Coded By ");
    print_text(MAKER_NAME);
    print_text("\n");
    print_text(DISTRIBUTION_NOTICE);
    set_cursor(3, 4);
    print_text("Total Tracks In List: ");
    print_number(app.track_count);
    // The top edge must be as wide as the rows below: 32 glyphs, 12 characters of title and 30
    // glyphs make 74 between the corners.
    set_cursor(3, 6);
    print_glyph(0xC9);
    print_glyph(0xCD, 32);
    print_text(" Action Box ");
    print_glyph(0xCD, 30);
    print_glyph(0xBB);
    for (int i = 0; i < LOG_ROWS; ++i) {
        print_text("\n");
        print_blanks(2);
        print_glyph(0xBA);
        print_blanks(74);
        print_glyph(0xBA);
    }
    print_text("\n");
    print_blanks(2);
    print_glyph(0xC8);
    print_glyph(0xCD, 74);
    print_glyph(0xBC);
    print_text("\n\n");
    for (const CommandEntry& entry : COMMAND_TABLE) {
        set_attr(ATTR_LEGEND_KEY);
        // Only the key name is placed; its text follows from where the cursor then stands.
        print_at(entry.column, entry.row, entry.key_name);
        set_attr(ATTR_TEXT);
        print_text(entry.text);
    }
}

void show_welcome() {
    // Kept in a named string, because lines[] holds its c_str() until the loop ends.
    const std::string visit = std::string("Please Visit ") + WEB_SITE + " For Future Releases!";
    const char* lines[] = {
        "", "        Welcome To Melodex V.1.5 - The Simple Way To List Your Music",
        "", "           To Begin Press F1 To Start The List Creation Wizard!",
        "", "      If You Have Not Done So, I Strongly Suggest Reading MANUAL.TXT",
        "", visit.c_str(),
        "", "        Sourcecode Is Also Freely Available At The Melodex Website!",
        "",
    };
    for (const char* line : lines)
        log_message(line);
}
