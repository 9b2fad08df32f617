// The HTML report: one page with a navigation line, a section "0-9", one per letter and a
// last section "- Other -" for every track that none of those lists, so every track is on it.
// Texts are escaped (&amp; &lt; &gt; &quot;). The head's first line declares UTF-8:
//   <META http-equiv="Content-Type" content="text/html; charset=UTF-8">
// The navigation's second line ends in <A HREF="#other">[Other]</A> after [Z], and the page's
// last section, after Z's "</P>", reads
//   <P><A name="other"></A><FONT size="5"><B>- Other -</B></FONT><BR>
// then one "primary - secondary<BR>" line per track in list order, then "</P>".
#pragma once

struct OutputFile;

void run_html_report_dialog();
// Writes the page of the list; writes nothing when the list is empty.
void write_html_report(OutputFile& out);
