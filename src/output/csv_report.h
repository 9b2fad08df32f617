// The CSV file (RFC 4180): a header row "title,artist", then one row per track in list order,
// every line ending in CR LF. A field that holds a comma, a double quote, CR or LF is quoted,
// its double quotes doubled. The file is UTF-8: a byte that is not part of valid UTF-8 is
// written as U+FFFD (the list file keeps the bytes).
#pragma once

#include <string_view>

struct OutputFile;

// One field by those rules (melodex dups writes its rows through it).
void output_csv_field(OutputFile& out, std::string_view text);

void write_csv_report(OutputFile& out);
