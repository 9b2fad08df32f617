// The first two stages of the F1 wizard on the real program: a preset, then the sort method.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_session.h"

namespace {

// The log line from column 1, inside the frame.
const std::string FORMAT_ROW = "  \u2551 Search Format Set To \"artist - title.mp3\" ";

}  // namespace

TEST(FormatSortE2E, PresetTwoThenSortByArtist) {
    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex V.1.5", 8));
    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '2', 'n'));
    ASSERT_TRUE(s.wait_for_text("Select Sorting Method (Set One Time Only)", 8));
    ASSERT_TRUE(s.wait_for_text(FORMAT_ROW, 17));
    EXPECT_EQ(s.row(17).find(FORMAT_ROW), 0u);
    // The folder prompt follows; leaving it shows the log again.
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 'a'));
    s.key("Esc");
    ASSERT_TRUE(s.wait_for_text("Sort Method: SORT BY ARTIST", 4));
    ASSERT_TRUE(s.wait_for_text("Sort Method Set To SORT BY ARTIST For This Session", 17));
    EXPECT_EQ(s.text_at(51, 4, 27), "Sort Method: SORT BY ARTIST");
    ASSERT_TRUE(s.wait_for_text(FORMAT_ROW, 16));
    EXPECT_EQ(s.row(16).find(FORMAT_ROW), 0u);
    EXPECT_EQ(s.cell(51, 4).foreground, 11);  // yellow
    ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
}
