#include "output/html_report.h"

#include <gtest/gtest.h>

#include <string>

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
    TestList list{{"", "Empty Title Band"},    {"(Intro)", "Opener"},          {"1999", "Prince"},
                  {"abba song", "Lower Case"}, {"Apple & <Pear>", "Q\"uote"},  {"Zoo", "Keeper"},
                  {"~Tilde", "Other Band"},    {"\xC3\x89mile", "UTF-8 First"}};
    std::string page = page_of_list();
    EXPECT_EQ(compare_golden("output/page_by_title.html", page), "");
    // Under title order the 0-9 entries and the section's end share one line.
    EXPECT_NE(page.find("\n - Empty Title Band<BR>(Intro) - Opener<BR>1999 - Prince<BR></P>\n"),
              std::string::npos);
}

TEST(HtmlReport, ArtistOrderPage) {
    TestList list{{{"No Artist", ""},
                   {"Rubber Bullets", "10cc"},
                   {"Waterloo", "ABBA & Co"},
                   {"<Poison>", "abc"},
                   {"Peaches", "Zappa"},
                   {"Wave", "~Tilde"},
                   {"Nordic", "\xC3\x98rjan"}},
                  SORT_BY_ARTIST};
    std::string page = page_of_list();
    EXPECT_EQ(compare_golden("output/page_by_artist.html", page), "");
    EXPECT_NE(page.find("\n - No Artist<BR>\n10cc - Rubber Bullets<BR>\n</P>\n"),
              std::string::npos);
    EXPECT_NE(page.find("abc - &lt;Poison&gt;<BR>\n"), std::string::npos);
}

TEST(HtmlReport, AnEmptyListWritesNothing) {
    EXPECT_EQ(page_of_list(), "");
}

}  // namespace
