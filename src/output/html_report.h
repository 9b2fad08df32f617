// The HTML report: one page with a navigation line, a section "0-9", one per letter and a
// last section "- Other -" for every track that none of those lists.
#pragma once

struct OutputFile;

void run_html_report_dialog();
// Writes the page of the list; writes nothing when the list is empty.
void write_html_report(OutputFile& out);
