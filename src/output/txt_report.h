// The plain text report: a header, then one line per track in two columns.
#pragma once

struct OutputFile;

void run_txt_report_dialog();
// Writes the report of the list in app.txt_layout's column order.
void write_txt_report(OutputFile& out);
