// F7 on the real program: the information box of a real MP3, and the two error messages.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"

namespace {

// The screen the information and error boxes must give back when they close. Both tests start from
// it, ask for a file with F7 and read the box that opens over it.
const std::string MAIN_SCREEN = golden("screens/main_screen.txt");

// The program runs in the fixture folder, so the names typed are short.
SessionOptions in_fixture_folder() {
    SessionOptions options;
    options.working_folder = test_data_path("mpeg");
    return options;
}

// Takes the F7 dialog from the main screen to its end: the first Enter finishes the name, the
// second confirms. It returns without waiting for the result, so the caller must wait for the box
// it expects, and must close that box before asking again.
void ask_for(Session& s, const std::string& name) {
    s.key("F7");
    ASSERT_TRUE(s.wait_for_text("Enter Filename To Extract MPEG Info From", 8));
    s.type(name);
    // The name must be echoed in the input row before Enter is sent.
    ASSERT_TRUE(s.wait_for_text(name, 13));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
    s.key("Enter");
}

TEST(MpegInfoE2E, F7ShowsTheBoxOfARealFile) {
    Session s(in_fixture_folder());
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    ask_for(s, "vbr_xing.mp3");
    ASSERT_TRUE(s.wait_for_text("MPEG File Information", 6));
    // The box is painted whole before the program waits for a key.
    const struct {
        int column, row;
        const char* text;
    } shown[] = {{15, 12, "      Bitrate: ~53kbit/s"},
                 {15, 14, "Sampling Rate: 44.1kHz"},
                 {57, 18, " ENTER "}};
    for (const auto& cell : shown)
        EXPECT_TRUE(s.wait_until(cell.text, [&] {
            // The texts are plain ASCII, so their size in bytes is also their width in columns: "
            // ENTER " covers columns 57 to 63.
            return s.text_at(cell.column, cell.row,
                             static_cast<int>(std::string(cell.text).size())) == cell.text;
        }));
    EXPECT_TRUE(s.wait_for_text(" MPEG Version: 1", 8));
    EXPECT_TRUE(s.wait_for_text("Channel Mode: Joint Stereo", 8));
    EXPECT_TRUE(s.wait_for_text("Frames: 40", 16));
    EXPECT_FALSE(s.cursor_visible());
    // Esc must leave the box open; the Enter below closes it.
    s.key("Esc");
    EXPECT_NE(s.row(6).find("MPEG File Information"), std::string::npos);
    s.key("Enter");
    EXPECT_TRUE(s.wait_for_screen_text(snapshot_text(MAIN_SCREEN)));
    ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
}

TEST(MpegInfoE2E, F7ReportsATextFileAndAMissingFile) {
    Session s(in_fixture_folder());
    ASSERT_TRUE(s.wait_for_snapshot(MAIN_SCREEN));
    ask_for(s, "make_fixtures.sh");
    EXPECT_TRUE(s.wait_for_text("**ERROR** Valid Frame Header Not Found!", 12));
    s.key("Enter");
    ask_for(s, "missing.mp3");
    EXPECT_TRUE(s.wait_for_text("**ERROR**  Unable To Find File!", 12));
    s.key("Enter");
    // Row 12 held the message, so its return to the main screen's text shows that the box is gone.
    EXPECT_TRUE(s.wait_for_row(12, snapshot_text_at(MAIN_SCREEN, 1, 12, 80)));
}

}  // namespace
