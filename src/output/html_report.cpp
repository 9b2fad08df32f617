#include "output/html_report.h"

#include <array>
#include <cstring>
#include <string>

#include "console/dialog_blocks.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "output/safe_file.h"
#include "output/text_scan.h"

namespace {

constexpr int REPORT_NAME_CAPACITY = 40;

// Sections of the page: "0-9", then A to Z, then "- Other -".
constexpr int DIGITS_SECTION = 0;
constexpr int LETTER_SECTIONS = 26;
constexpr int OTHER_SECTION = LETTER_SECTIONS + 1;

const char* const MAKER_NOTICE_PREFIX = "Coded By ";

// Texts go into the page escaped, so a name with "&" or "<" shows as it is and cannot end an
// attribute or start a tag. The scan stops at the terminating NUL too, so one pass serves.
constexpr std::array<bool, 256> STOPS_SCAN = [] {
    std::array<bool, 256> stops{};
    for (unsigned char byte : {'\0', '&', '<', '>', '"'})
        stops[byte] = true;
    return stops;
}();

void output_escaped(OutputFile& out, const char* text) {
    for (;;) {
        const char* plain = text;
        while (!STOPS_SCAN[static_cast<unsigned char>(*text)])
            ++text;
        output_bytes(out, plain, static_cast<size_t>(text - plain));
        switch (*text) {
            case '\0':
                return;
            case '&':
                output_text(out, "&amp;");
                break;
            case '<':
                output_text(out, "&lt;");
                break;
            case '>':
                output_text(out, "&gt;");
                break;
            default:
                output_text(out, "&quot;");
                break;
        }
        ++text;
    }
}

void output_maker_notice(OutputFile& out) {
    output_text(out, MAKER_NOTICE_PREFIX);
    output_escaped(out, MAKER_NAME);
}

void output_letter_link(OutputFile& out, char letter) {
    const char link[] = {'<', 'A', ' ', 'H',    'R', 'E', 'F', '=', '"', '#', letter,
                         '"', '>', '[', letter, ']', '<', '/', 'A', '>', ' '};
    output_bytes(out, link, sizeof link);
}

const char* primary_text(const TrackNode* node) {
    return app.sort_method == SORT_BY_ARTIST ? node->artist : node->title;
}

const char* secondary_text(const TrackNode* node) {
    return app.sort_method == SORT_BY_ARTIST ? node->title : node->artist;
}

// One "primary - secondary<BR>" line; under title order the 0-9 entries have no line end.
[[gnu::always_inline]] inline void output_entry(OutputFile& out, const char* primary,
                                                const char* secondary, bool line_end) {
    static constexpr char between[] = " - ";
    static constexpr char end[] = "<BR>\n";
    constexpr size_t between_length = sizeof between - 1;
    const size_t end_length = line_end ? sizeof end - 1 : sizeof end - 2;
    size_t primary_length = std::strlen(primary);
    size_t secondary_length = std::strlen(secondary);
    size_t texts_length = primary_length + between_length + secondary_length;
    if (texts_length + end_length <= OUTPUT_ROOM_LIMIT) {
        // The common case, nothing to escape: the line goes into the buffer as it is.
        char* start = output_room(out, texts_length + end_length);
        bool markup = copy_text<TextCare::MARKUP>(start, primary, primary_length);
        std::memcpy(start + primary_length, between, between_length);
        markup |= copy_text<TextCare::MARKUP>(start + primary_length + between_length, secondary,
                                              secondary_length);
        if (!markup) {
            std::memcpy(start + texts_length, end, end_length);
            output_advance(out, texts_length + end_length);
            return;
        }
    }
    output_escaped(out, primary);
    output_text(out, between);
    output_escaped(out, secondary);
    output_bytes(out, end, end_length);
}

// Which section lists a node, by the first byte of its primary text. The "0-9" section holds
// the nodes at the start of the list whose primary text sorts before "A", letter case ignored
// (an empty text or a first byte below 'a' once folded); a letter section the nodes whose
// primary text begins with that letter in either case; "- Other -" every node neither takes.
constexpr std::array<unsigned char, 256> LETTER_SECTION_OF = [] {
    std::array<unsigned char, 256> sections{};
    for (int byte = 0; byte < 256; ++byte)
        sections[byte] = OTHER_SECTION;
    for (int letter = 0; letter < LETTER_SECTIONS; ++letter) {
        sections['A' + letter] = static_cast<unsigned char>(1 + letter);
        sections['a' + letter] = static_cast<unsigned char>(1 + letter);
    }
    return sections;
}();

bool sorts_before_a(const char* primary) {
    unsigned char first = static_cast<unsigned char>(primary[0]);
    return first < 'A' || (first > 'Z' && first < 'a');
}

int letter_section(const char* primary) {
    return LETTER_SECTION_OF[static_cast<unsigned char>(primary[0])];
}

// The first node that is not in the "0-9" section.
const TrackNode* end_of_digits_section() {
    const TrackNode* node = app.track_head;
    while (node && sorts_before_a(primary_text(node)))
        node = node->next;
    return node;
}

void output_head(OutputFile& out) {
    output_text(out, "<HTML>\n");
    output_text(out, "\n<!-- This list was generated by ");
    output_escaped(out, PROGRAM_BANNER);
    output_text(out, "\n     ");
    output_maker_notice(out);
    output_text(out, "\n");
    output_text(out, "     This comment is not to be removed.\n-->\n\n");
    output_text(out, "<HEAD>\n");
    output_text(out, "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n");
    output_text(out, "<TITLE>Current Mp3 List :: Generated By ");
    output_escaped(out, PROGRAM_BANNER);
    output_text(out, " ");
    output_maker_notice(out);
    output_text(out, "</TITLE>\n");
    output_text(out, "<META name=\"GENERATOR\" content=\"");
    output_escaped(out, PROGRAM_BANNER);
    output_text(out, "\">\n");
    output_text(out, "</HEAD>\n\n");
    output_text(out, "<BODY vlink=\"#0000FF\" alink=\"#0000FF\" link=\"#0000FF\">\n\n");
    output_text(out, "<P align=\"center\"><FONT size=\"6\"><B>Current Mp3 List</B></FONT><BR>\n");
    output_text(out, "<FONT size=\"2\">Generated By <a href=\"");
    output_escaped(out, WEB_SITE);
    output_text(out, "\">");
    output_escaped(out, PROGRAM_BANNER);
    output_text(out, "</a> ");
    output_maker_notice(out);
    output_text(out, "</FONT>\n</P>\n\n");
}

void output_navigation(OutputFile& out) {
    output_text(out, "<P align=\"center\"><FONT size=\"4\"><B>Navigation</B><BR></FONT>\n\n");
    output_text(out, "<FONT size=\"2\"><A HREF=\"#09\">[0-9]</A> ");
    for (char letter = 'A'; letter <= 'M'; ++letter)
        output_letter_link(out, letter);
    output_text(out, "<BR>\n");
    for (char letter = 'N'; letter <= 'Z'; ++letter)
        output_letter_link(out, letter);
    output_text(out, "<A HREF=\"#other\">[Other]</A> ");
    output_text(out, "</FONT></P>\n\n<HR>\n\n");
}

void output_letter_heading(OutputFile& out, char letter) {
    const char start[] = "<P><A name=\"";
    const char middle[] = "\"></A><FONT size=\"5\"><B>- ";
    const char end[] = " -</B></FONT><BR>\n";
    output_bytes(out, start, sizeof start - 1);
    output_char(out, letter);
    output_bytes(out, middle, sizeof middle - 1);
    output_char(out, letter);
    output_bytes(out, end, sizeof end - 1);
}

// The heading of a section; the "0-9" section's entries start on a line of their own.
void output_heading(OutputFile& out, int section) {
    if (section == DIGITS_SECTION) {
        output_text(out, "<P><A name=\"09\"></A><FONT size=\"5\"><B>- 0-9 -</B></FONT>\n\n<BR>\n");
    } else if (section == OTHER_SECTION) {
        output_text(out, "<P><A name=\"other\"></A><FONT size=\"5\"><B>- Other -</B></FONT><BR>\n");
    } else {
        output_letter_heading(out, static_cast<char>('A' + section - 1));
    }
}

// Whether the sections come in page order along the list, as they do in a list kept in order
// of its primary texts.
bool sections_in_order() {
    int previous = DIGITS_SECTION;
    for (const TrackNode* node = end_of_digits_section(); node; node = node->next) {
        int section = letter_section(primary_text(node));
        if (section < previous) return false;
        previous = section;
    }
    return true;
}

// The sections in one walk, each node closing the sections before its own. Returns false,
// with the page part written, at the first node whose section comes before the last one's.
bool output_sections_in_one_walk(OutputFile& out) {
    bool by_artist = app.sort_method == SORT_BY_ARTIST;
    output_heading(out, DIGITS_SECTION);
    const TrackNode* node = app.track_head;
    for (; node; node = node->next) {
        const char* primary = by_artist ? node->artist : node->title;
        if (!sorts_before_a(primary)) break;
        // Under title order the 0-9 entries run on in one line, under artist order one per line.
        output_entry(out, primary, by_artist ? node->title : node->artist, by_artist);
    }
    int current = DIGITS_SECTION;
    for (; node; node = node->next) {
        const char* primary = by_artist ? node->artist : node->title;
        int section = letter_section(primary);
        if (section != current) {
            if (section < current) return false;
            while (current < section) {
                output_text(out, "</P>\n");
                output_heading(out, ++current);
            }
        }
        output_entry(out, primary, by_artist ? node->title : node->artist, true);
    }
    while (current < OTHER_SECTION) {
        output_text(out, "</P>\n");
        output_heading(out, ++current);
    }
    output_text(out, "</P>\n");
    return true;
}

// Any other list: one walk per section, each in list order.
void output_sections_walk_by_walk(OutputFile& out) {
    const TrackNode* digits_end = end_of_digits_section();
    output_heading(out, DIGITS_SECTION);
    bool digit_line_ends = app.sort_method == SORT_BY_ARTIST;
    for (const TrackNode* node = app.track_head; node != digits_end; node = node->next)
        output_entry(out, primary_text(node), secondary_text(node), digit_line_ends);
    output_text(out, "</P>\n");
    for (int section = 1; section <= OTHER_SECTION; ++section) {
        output_heading(out, section);
        for (const TrackNode* node = digits_end; node; node = node->next) {
            if (letter_section(primary_text(node)) == section)
                output_entry(out, primary_text(node), secondary_text(node), true);
        }
        output_text(out, "</P>\n");
    }
}

constexpr Box HTML_NAME_BOX{SHORT_BOX, 9, 16, "Enter Filename For HTML"};

}  // namespace

void write_html_report(OutputFile& out) {
    if (!app.track_head) return;
    // The list is kept in order, so one walk writes the page. A list that is not starts the
    // page over, one walk per section; a device or pipe cannot take back what it was given,
    // so there the order is looked at first.
    if (output_can_restart(out) || sections_in_order()) {
        output_head(out);
        output_navigation(out);
        if (output_sections_in_one_walk(out)) {
            output_text(out, "</BODY>\n\n");
            output_text(out, "</HTML>\n");
            return;
        }
        output_restart(out);
    }
    output_head(out);
    output_navigation(out);
    output_sections_walk_by_walk(out);
    output_text(out, "</BODY>\n\n");
    output_text(out, "</HTML>\n");
}

void run_html_report_dialog() {
    if (!app.track_head) {
        message_box("**ERROR**  You Must First Create A List (F1)");
        return;
    }
    set_attr(ATTR_DIALOG);
    draw_box(HTML_NAME_BOX);
    print_at(12, 11, "Save As (.htm or .html extension recommended) :");
    print_at(54, 13, "(40 Chars Max)");
    set_attr(ATTR_FIELD);
    show_cursor();
    LineBuffer name;
    name.capacity = REPORT_NAME_CAPACITY;
    if (!required_field(12, 13, name)) {
        // The cursor stays visible on this path until the next screen that hides it.
        close_box(HTML_NAME_BOX);
        show_cursor();
        return;
    }
    std::string path = name.text;
    hide_cursor();
    bool confirmed = confirm_bar(15);
    close_box(HTML_NAME_BOX);
    if (!confirmed) return;
    OutputFile out;
    if (!open_output_file(out, path)) {
        message_box("**ERROR** Opening Output File!");
        return;
    }
    write_html_report(out);
    if (!close_output_file(out)) {
        message_box("**ERROR** Opening Output File!");
        return;
    }
    log_message("HTML Document Created Successfully!");
}
