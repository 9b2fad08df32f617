#include "output/txt_report.h"

#include <gtest/gtest.h>

#include <string>

#include "support/screen_fixture.h"
#include "unit/output_files.h"

namespace {

std::string report_of_list() {
    return written_by(write_txt_report, "report.txt");
}

std::string padded_to(std::string text, size_t length, char fill) {
    text.resize(length, fill);
    return text;
}

// Long and non-ASCII first columns under both layouts: 50 characters leave no blank before the
// second column, 60 push it to character 61, and a name with two-byte characters (or a byte
// that is no UTF-8) still lines up by its characters, not its bytes.
struct ReportList : TestList {
    ReportList()
        : TestList{{"", "Untitled Band"},
                   {padded_to("Fifty Characters Exactly ", 50, '.'), "Fifty Title Band"},
                   {"J\xC3\xB3ga & Hunter", "Bj\xC3\xB6rk"},
                   {padded_to("Sixty Characters ", 60, '-'), padded_to("Fifty Artist ", 50, '.')},
                   {"\xC3\x9C" + padded_to("", 49, 'e'), padded_to("Sixty Artist ", 60, '-')},
                   {"Zed \xFF Byte", "Raw"}} {}
};

TEST(TxtReport, TitleFirstLayoutLineForLine) {
    ReportList list;
    app.txt_layout = TITLE_FIRST;
    std::string report = report_of_list();
    EXPECT_EQ(compare_golden("output/report_title_first.txt", report), "");
    // The second column starts at character 51: after 50 two-byte characters no blank.
    EXPECT_NE(report.find("\xC3\x9C" + std::string(49, 'e') + "Sixty Artist"), std::string::npos);
    EXPECT_NE(report.find("Zed \xFF Byte" + std::string(40, ' ') + "Raw\n"), std::string::npos);
}

TEST(TxtReport, ArtistFirstLayoutLineForLine) {
    ReportList list;
    app.txt_layout = ARTIST_FIRST;
    std::string report = report_of_list();
    EXPECT_EQ(compare_golden("output/report_artist_first.txt", report), "");
    EXPECT_NE(report.find("Bj\xC3\xB6rk" + std::string(45, ' ') + "J\xC3\xB3ga"),
              std::string::npos);
}

// Wide characters take two columns and combining marks none, so the second column starts in
// the same place on every row; a control byte is U+FFFD, so the report has one row per track;
// a byte that is not UTF-8 stays as it is.
TEST(TxtReport, ColumnsLineUpForNamesFromEveryLanguage) {
    TestList list{
        {"\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80\xE3\x81\xAE\xE6\x88\xA6"
         "\xE5\xA0\xB4\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xAA\xE3\x83\xBC\xE3\x82\xAF"
         "\xE3\x83\xAA\xE3\x82\xB9\xE3\x83\x9E\xE3\x82\xB9",
         "Sakamoto"},
        {"Cafe\xCC\x81 del Mar", "NFD"},
        {"Caf\xC3\xA9 Tacuba", "NFC"},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD Thumbs", "Emoji"},
        {"\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C", "Fullwidth"},
        {"Line\nBreak", "Tab\tInside"},
        {"Raw \xFF Byte", "Kept"},
        {std::string(26, 'x') + "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2"
                                "\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97"
                                "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2",
         "Runs On"}};
    app.txt_layout = TITLE_FIRST;
    std::string report = report_of_list();
    EXPECT_EQ(compare_golden("output/report_every_language.txt", report), "");
    size_t rows = 0;
    for (char byte : report)
        rows += byte == '\n';
    EXPECT_EQ(rows, 7u + 8u);  // the header's seven lines, then one row per track
}

}  // namespace
