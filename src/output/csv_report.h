// The CSV file (RFC 4180): a header row "title,artist", then one row per track in list order,
// every line ending in CR LF. A field that holds a comma, a double quote, CR or LF is quoted,
// its double quotes doubled. The file is UTF-8: a byte that is not part of valid UTF-8 is
// written as U+FFFD (the list file keeps the bytes).
#pragma once

struct OutputFile;

void write_csv_report(OutputFile& out);
