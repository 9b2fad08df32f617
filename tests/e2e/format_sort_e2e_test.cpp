// The first two stages of the F1 wizard on the real program: a preset, then the sort method.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_session.h"

namespace {

struct Session {
    TerminalSession* session = start_session();
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
};

// The log line from column 5, inside the frame.
const std::string FORMAT_ROW = "  \u2551 Search Format Set To \"artist - title.mp3\" ";

}  // namespace

TEST(FormatSortE2E, PresetTwoThenSortByArtist) {
    Session s;
    ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
    send_key(s, "F1");
    ASSERT_TRUE(wait_for_text(s, "Choose String Fromat", 5)) << screen_row(s, 5);
    send_text(s, "2");
    ASSERT_TRUE(wait_for_text(s, "Do You Wish To Convert Underscores To Spaces? (Y/N):", 17));
    send_text(s, "n");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 19));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Select Sorting Method (Set One Time Only)", 8))
        << screen_row(s, 8);
    ASSERT_TRUE(wait_for_text(s, "Search Format Set To \"artist - title.mp3\"", 17));
    EXPECT_EQ(screen_row(s, 17).substr(0, FORMAT_ROW.size()), FORMAT_ROW);
    send_text(s, "a");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
    send_key(s, "Enter");
    // The folder prompt follows; leaving it shows the log again.
    ASSERT_TRUE(wait_for_text(s, "Enter Path (example: / ) :", 10)) << screen_row(s, 10);
    send_key(s, "Esc");
    ASSERT_TRUE(wait_for_text(s, "Sort Method: SORT BY ARTIST", 4)) << screen_row(s, 4);
    ASSERT_TRUE(wait_for_text(s, "Sort Method Set To SORT BY ARTIST For This Session", 17));
    EXPECT_EQ(screen_row(s, 4).substr(50, 27), "Sort Method: SORT BY ARTIST");
    ASSERT_TRUE(wait_for_text(s, "Search Format Set To \"artist - title.mp3\"", 16));
    EXPECT_EQ(screen_row(s, 16).substr(0, FORMAT_ROW.size()), FORMAT_ROW);
    EXPECT_EQ(cell_at(s, 51, 4).foreground, 11);  // yellow
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}
