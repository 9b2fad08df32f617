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
// escape, a "~" for "- Other -" and accented first letters (É, Ø) under their base letters.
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

// Names from every language: accents in NFC and NFD under their base letters, letters without
// a decomposition where a reader looks for them, other scripts in "- Other -"; a control byte
// and a byte that is not UTF-8 as U+FFFD, so each entry stays one line of valid UTF-8.
TEST(HtmlReport, NamesFromEveryLanguageInTheirSections) {
    TestList list{{"\xC3\x89"
                   "dith",
                   "Piaf"},
                  {"Eagles", "Hotel"},
                  {"E\xCC\x80"
                   "cole",
                   "NFD"},
                  {"\xC3\x93lafur", "Arnalds"},
                  {"\xC3\x96sterreich", "Umlaut"},
                  {"\xC3\x91"
                   "and\xC3\xBA",
                   "Tilde"},
                  {"\xC3\x98resund", "Stroke"},
                  {"\xC3\x86on", "Ligature"},
                  {"\xC5\x92uvre", "Ligature"},
                  {"\xC3\x9F"
                   "ad",
                   "Sharp S"},
                  {"\xC5\x81\xC3\xB3"
                   "d\xC5\xBA",
                   "Stroke"},
                  {"\xC4\x90"
                   "akovo",
                   "Stroke"},
                  {"\xC3\x9Eing", "Thorn"},
                  {"\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80", "CJK"},
                  {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "Cyrillic"},
                  {"Line\nBreak", "Control"},
                  {"Bad \xFF Byte", "\xC3"}};
    std::string page = page_of_list();
    EXPECT_EQ(compare_golden("output/page_every_language.html", page), "");
}

TEST(HtmlReport, AnEmptyListWritesNothing) {
    EXPECT_EQ(page_of_list(), "");
}

}  // namespace
