// The real program on a pseudo-terminal: what a user sees and which keys it answers.
#include <gtest/gtest.h>

#include "e2e/terminal_session.h"

namespace {

struct Session {
    TerminalSession* session = start_session();
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
};

}  // namespace

TEST(MainScreenE2E, ShowsTheMainScreenAndF8ThenAKeyExits) {
    Session s;
    ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8)) << screen_row(s, 8);
    EXPECT_TRUE(wait_for_text(s, " - Exit", 23));
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}
