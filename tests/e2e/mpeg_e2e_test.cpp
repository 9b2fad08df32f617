// F7 on the real program: the information box of a real MP3, and the two error messages.
#include <gtest/gtest.h>

#include <string>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"

namespace {

// The program runs in the fixture folder, so the names typed are short.
struct Session {
    TerminalSession* session = nullptr;
    Session() {
        SessionOptions options;
        options.working_folder = test_data_path("mpeg");
        session = start_session(options);
    }
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
};

// `count` cells from (column, row) as text.
std::string cells(TerminalSession* s, int column, int row, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c)
        text += cell_at(s, c, row).text;
    return text;
}

// Polls until `row` reads exactly `expected`.
bool wait_for_row(TerminalSession* s, int row, const std::string& expected) {
    for (int tries = 0; tries < 100; ++tries) {
        if (screen_row(s, row) == expected) return true;
        wait_for_quiet(s, 20, 50);
    }
    return screen_row(s, row) == expected;
}

void ask_for(TerminalSession* s, const std::string& name) {
    send_key(s, "F7");
    ASSERT_TRUE(wait_for_text(s, "Enter Filename To Extract MPEG Info From", 8));
    send_text(s, name);
    ASSERT_TRUE(wait_for_text(s, name, 13));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
    send_key(s, "Enter");
}

TEST(MpegInfoE2E, F7ShowsTheBoxOfARealFile) {
    Session s;
    ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
    const std::string log_row = screen_row(s, 8);
    ask_for(s, "vbr_xing.mp3");
    ASSERT_TRUE(wait_for_text(s, "MPEG File Information", 6)) << screen_row(s, 6);
    // The box is painted whole before the program waits for a key.
    ASSERT_TRUE(wait_for_text(s, " ENTER ", 18));
    wait_for_quiet(s);
    EXPECT_TRUE(wait_for_text(s, " MPEG Version: 1", 8));
    EXPECT_EQ(cells(s, 15, 12, 24), "      Bitrate: ~53kbit/s");
    EXPECT_EQ(cells(s, 15, 14, 22), "Sampling Rate: 44.1kHz");
    EXPECT_EQ(cells(s, 57, 18, 7), " ENTER ");
    EXPECT_NE(screen_row(s, 8).find("Channel Mode: Joint Stereo"), std::string::npos);
    EXPECT_NE(screen_row(s, 16).find("Frames: 40"), std::string::npos);
    EXPECT_FALSE(cursor_visible(s));
    send_key(s, "Esc");
    wait_for_quiet(s);
    EXPECT_NE(screen_row(s, 6).find("MPEG File Information"), std::string::npos);
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Action Box", 6));
    EXPECT_TRUE(wait_for_row(s, 8, log_row)) << screen_row(s, 8);
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}

TEST(MpegInfoE2E, F7ReportsATextFileAndAMissingFile) {
    Session s;
    ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
    wait_for_quiet(s);
    const std::string log_row = screen_row(s, 12);
    ask_for(s, "make_fixtures.sh");
    EXPECT_TRUE(wait_for_text(s, "**ERROR** Valid Frame Header Not Found!", 12))
        << screen_row(s, 12);
    send_key(s, "Enter");
    ask_for(s, "missing.mp3");
    EXPECT_TRUE(wait_for_text(s, "**ERROR**  Unable To Find File!", 12)) << screen_row(s, 12);
    send_key(s, "Enter");
    EXPECT_TRUE(wait_for_row(s, 12, log_row)) << screen_row(s, 12);
}

}  // namespace
