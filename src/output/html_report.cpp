#include "output/html_report.h"

#include <array>
#include <cstdint>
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
#include "tracks/name_key.h"
#include "tracks/track_list.h"

namespace {

constexpr int REPORT_NAME_WIDTH = 40;

// Sections of the page: "0-9", then A to Z, then "- Other -".
constexpr int DIGITS_SECTION = 0;
constexpr int LETTER_SECTIONS = 26;
constexpr int OTHER_SECTION = LETTER_SECTIONS + 1;

const char* const MAKER_NOTICE_PREFIX = "Coded By ";

// Texts go into the page escaped, so a name with "&" or "<" shows as it is and cannot end an
// attribute or start a tag; a control byte, which would break its line, and a byte that is
// not valid UTF-8 (the page declares UTF-8) are written as U+FFFD. The scan stops at the
// terminating NUL too, so one pass serves.
constexpr std::array<bool, 256> STOPS_SCAN = [] {
    std::array<bool, 256> stops{};
    for (unsigned char byte : {'&', '<', '>', '"'})
        stops[byte] = true;
    for (int byte = 0; byte < 0x20; ++byte)
        stops[byte] = true;
    for (int byte = 0x7F; byte < 0x100; ++byte)
        stops[byte] = true;
    return stops;
}();

void output_escaped(OutputFile& out, const char* text) {
    for (;;) {
        const char* plain = text;
        while (!STOPS_SCAN[static_cast<unsigned char>(*text)])
            ++text;
        output_bytes(out, plain, static_cast<size_t>(text - plain));
        auto byte = static_cast<unsigned char>(*text);
        if (byte == 0) return;
        if (byte >= 0x80) {
            char32_t ch;
            size_t length = decode_utf8_at(text, ch);
            if (is_bad_byte(ch, length)) {
                output_text(out, REPLACEMENT_CHARACTER_UTF8);
            } else {
                output_bytes(out, text, length);
            }
            text += length;
            continue;
        }
        switch (byte) {
            case '&':
                output_text(out, "&amp;");
                break;
            case '<':
                output_text(out, "&lt;");
                break;
            case '>':
                output_text(out, "&gt;");
                break;
            case '"':
                output_text(out, "&quot;");
                break;
            default:
                output_text(out, REPLACEMENT_CHARACTER_UTF8);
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

// One "primary - secondary<BR>" line; under title order the 0-9 entries have no line end.
// `care` is TextCare::PAGE when some name may hold a byte the page must replace.
template <TextCare care>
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
        // The common case, nothing to escape or replace: the line goes into the buffer as it is.
        char* start = output_room(out, texts_length + end_length);
        int found = copy_text<care>(start, primary, primary_length);
        std::memcpy(start + primary_length, between, between_length);
        found |=
            copy_text<care>(start + primary_length + between_length, secondary, secondary_length);
        if (!found) {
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

// Which section lists a node, by the first letter of its primary text's sort key: the "0-9"
// section the nodes whose key sorts before "a" (an empty text, digits, punctuation), a
// letter's section those whose key begins with it (É, Ö, Ø under E and O), "- Other -" every
// other script. The list is in order of those keys, so its sections come in page order. A
// plain ASCII first byte decides by itself.
constexpr std::array<unsigned char, 128> ASCII_SECTION_OF = [] {
    std::array<unsigned char, 128> sections{};
    for (int byte = 0; byte < 128; ++byte)
        sections[byte] = byte < 'a' ? DIGITS_SECTION : OTHER_SECTION;
    for (int letter = 0; letter < LETTER_SECTIONS; ++letter) {
        sections['A' + letter] = static_cast<unsigned char>(1 + letter);
        sections['a' + letter] = static_cast<unsigned char>(1 + letter);
    }
    return sections;
}();

int section_of(const char* primary) {
    auto first = static_cast<unsigned char>(primary[0]);
    if (first < 0x80) return ASCII_SECTION_OF[first];
    char letter = section_letter(primary);
    if (letter == '0') return DIGITS_SECTION;
    return letter ? 1 + (letter - 'a') : OTHER_SECTION;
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

// The sections in one walk, each node closing the sections before its own: the list is in
// order of its primary texts, so its sections come in page order.
template <TextCare care>
void output_sections(OutputFile& out) {
    SortMethod method = app.sort_method;
    bool by_artist = method == SORT_BY_ARTIST;
    output_heading(out, DIGITS_SECTION);
    const TrackNode* node = app.track_head;
    for (; node; node = node->next) {
        const char* primary = primary_text(node, method);
        if (section_of(primary) != DIGITS_SECTION) break;
        // Under title order the 0-9 entries run on in one line, under artist order one per line.
        output_entry<care>(out, primary, secondary_text(node, method), by_artist);
    }
    int current = DIGITS_SECTION;
    for (; node; node = node->next) {
        const char* primary = primary_text(node, method);
        int section = section_of(primary);
        while (current < section) {
            output_text(out, "</P>\n");
            output_heading(out, ++current);
        }
        output_entry<care>(out, primary, secondary_text(node, method), true);
    }
    while (current < OTHER_SECTION) {
        output_text(out, "</P>\n");
        output_heading(out, ++current);
    }
    output_text(out, "</P>\n");
}

constexpr Box HTML_NAME_BOX{SHORT_BOX, 9, 16, "Enter Filename For HTML"};

}  // namespace

void write_html_report(OutputFile& out) {
    if (!app.track_head) return;
    output_head(out);
    output_navigation(out);
    // Names that are all valid UTF-8 without a control byte need only their markup escaped.
    if (track_list_has_odd_bytes()) {
        output_sections<TextCare::PAGE>(out);
    } else {
        output_sections<TextCare::MARKUP>(out);
    }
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
    print_at(54, 13, "(TAB Completes)");
    set_attr(ATTR_FIELD);
    show_cursor();
    LineBuffer name;
    set_path_field(name, REPORT_NAME_WIDTH, COMPLETE_FILES);
    if (!required_field(12, 13, name)) {
        close_box(HTML_NAME_BOX);
        return;
    }
    std::string path = expand_home_folder(name.text);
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
