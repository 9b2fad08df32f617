#include "output/html_report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

#include "support/screen_fixture.h"
#include "unit/output_files.h"

namespace {

std::string page_of_list() {
    return written_by(write_html_report, "page.html");
}

// Lists in the order of their sort method, with something for every rule of the page: an
// empty primary text, digits and punctuation for "0-9", a lower-case first letter, texts to
// escape, and a "~" and a UTF-8 first letter for "- Other -".
TEST(HtmlReport, TitleOrderPage) {
    HandList list{{"", "Empty Title Band"},    {"(Intro)", "Opener"},          {"1999", "Prince"},
                  {"abba song", "Lower Case"}, {"Apple & <Pear>", "Q\"uote"},  {"Zoo", "Keeper"},
                  {"~Tilde", "Other Band"},    {"\xC3\x89mile", "UTF-8 First"}};
    app.sort_method = SORT_BY_TITLE;
    std::string page = page_of_list();
    EXPECT_EQ(compare_golden("output/page_by_title.html", page), "");
    // Under title order the 0-9 entries and the section's end share one line.
    EXPECT_NE(page.find("\n - Empty Title Band<BR>(Intro) - Opener<BR>1999 - Prince<BR></P>\n"),
              std::string::npos);
}

TEST(HtmlReport, ArtistOrderPage) {
    HandList list{{"No Artist", ""},         {"Rubber Bullets", "10cc"}, {"Waterloo", "ABBA & Co"},
                  {"<Poison>", "abc"},       {"Peaches", "Zappa"},       {"Wave", "~Tilde"},
                  {"Nordic", "\xC3\x98rjan"}};
    app.sort_method = SORT_BY_ARTIST;
    std::string page = page_of_list();
    EXPECT_EQ(compare_golden("output/page_by_artist.html", page), "");
    EXPECT_NE(page.find("\n - No Artist<BR>\n10cc - Rubber Bullets<BR>\n</P>\n"),
              std::string::npos);
    EXPECT_NE(page.find("abc - &lt;Poison&gt;<BR>\n"), std::string::npos);
    app.sort_method = SORT_BY_TITLE;
}

// The page through a pipe, which cannot take back what it was given.
std::string page_through_pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::string page;
    std::thread reader([&] {
        char bytes[65536];
        ssize_t got;
        while ((got = read(ends[0], bytes, sizeof bytes)) > 0)
            page.append(bytes, static_cast<size_t>(got));
    });
    OutputFile out;
    EXPECT_EQ(open_output_file(out, "/proc/self/fd/" + std::to_string(ends[1])), 1);
    write_html_report(out);
    EXPECT_EQ(close_output_file(out), 1);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    return page;
}

// What a section lists: the lines between its heading and its "</P>".
std::string section_text(const std::string& page, const std::string& anchor) {
    std::string heading = "<A name=\"" + anchor + "\"></A>";
    size_t start = page.find(heading);
    if (start == std::string::npos) return "(no section)";
    start = page.find("<BR>\n", start) + 5;
    return page.substr(start, page.find("</P>\n", start) - start);
}

// The list is kept in order, so the page is written in one walk; a list out of order must give
// the page that one walk per section gives. A regular file starts over, a pipe is never
// written before the order is known: both show the same page.
TEST(HtmlReport, AListOutOfOrderListsEachTrackInItsOwnSection) {
    HandList list{{"Zoo", "Keeper"}, {"(x)", "Bracket"}, {"apple", "Tree"},
                  {"Beta", "Band"},  {"1999", "Prince"}, {"Avocado", "Green"}};
    app.sort_method = SORT_BY_TITLE;
    std::string page = page_of_list();
    EXPECT_EQ(page_through_pipe(), page);
    // "Zoo" does not sort before "A", so nothing is at the start of the 0-9 section.
    EXPECT_EQ(section_text(page, "09"), "");
    EXPECT_EQ(section_text(page, "A"), "apple - Tree<BR>\nAvocado - Green<BR>\n");
    EXPECT_EQ(section_text(page, "B"), "Beta - Band<BR>\n");
    EXPECT_EQ(section_text(page, "C"), "");
    EXPECT_EQ(section_text(page, "Z"), "Zoo - Keeper<BR>\n");
    EXPECT_EQ(section_text(page, "other"), "(x) - Bracket<BR>\n1999 - Prince<BR>\n");
    EXPECT_EQ(page.substr(page.size() - 22), "</P>\n</BODY>\n\n</HTML>\n");

    // Out of order only after more than a buffer of the page went to the file.
    HandList many{};
    for (int i = 0; i < 30000; ++i)
        many.add("Beta " + std::to_string(i), "Band");
    many.add("Apple", "Late");
    std::string long_page = page_of_list();
    std::string long_page_through_pipe = page_through_pipe();
    EXPECT_EQ(long_page.size(), long_page_through_pipe.size());
    EXPECT_TRUE(long_page == long_page_through_pipe);  // no diff of a megabyte on failure
    EXPECT_EQ(section_text(long_page, "A"), "Apple - Late<BR>\n");
    EXPECT_EQ(long_page.find("<A name=\"B\">"), long_page.rfind("<A name=\"B\">"));
}

TEST(HtmlReport, AnEmptyListWritesNothing) {
    EXPECT_EQ(page_of_list(), "");
}

}  // namespace
