/*
 * Walks the track list and sends each title and artist through one field writer, which replaces
 * invalid UTF-8 first and then quotes only if needed.
 */
#include "output/csv_report.h"

#include <string>
#include <string_view>

#include "console/utf8.h"
#include "melodex.h"
#include "output/safe_file.h"

namespace {

bool needs_quotes(std::string_view text) {
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

bool is_ascii(std::string_view text) {
    for (char byte : text)
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    return true;
}

}  // namespace

void output_csv_field(OutputFile& out, std::string_view text) {
    std::string checked;
    if (!is_ascii(text)) {
        checked = valid_utf8(text);
        // The view now points into checked, which is declared outside this block so that it
        // outlives the loop below.
        text = checked;
    }
    if (!needs_quotes(text)) {
        output_text(out, text);
        return;
    }
    output_char(out, '"');
    for (char byte : text) {
        // With the outer pair, say "hi" grows from 8 bytes to 12: "say ""hi""".
        if (byte == '"') output_char(out, '"');
        output_char(out, byte);
    }
    output_char(out, '"');
}

void write_csv_report(OutputFile& out) {
    output_text(out, "title,artist\r\n");
    // An empty list leaves only the header row.
    for (const TrackNode* node = app.track_head; node; node = node->next) {
        output_csv_field(out, node->title);
        output_char(out, ',');
        output_csv_field(out, node->artist);
        output_text(out, "\r\n");
    }
}
