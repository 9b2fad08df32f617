// F1 on the real program: the whole wizard on a small tree, then a second F1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e/terminal_session.h"

namespace {

struct Session {
    TerminalSession* session = start_session();
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
};

struct SmallTree {
    std::string root;
    SmallTree() {
        char pattern[] = "/tmp/melodex-e2e-XXXXXX";
        if (mkdtemp(pattern)) root = pattern;
        for (const char* folder : {"/sub", "/.hidden"})
            mkdir((root + folder).c_str(), 0755);
        for (const char* file : {"/Rain - Lanterns.mp3", "/Odd - One.MP3", "/sub/Snow - Owls.mp3",
                                 "/.hidden/Gone - Never.mp3"})
            close(open((root + file).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    ~SmallTree() { std::system(("rm -rf '" + root + "'").c_str()); }
};

}  // namespace

TEST(AddToListE2E, FirstF1WalksTheWizardAndASecondGoesStraightToTheFolderPrompt) {
    SmallTree tree;
    ASSERT_FALSE(tree.root.empty());
    Session s;
    ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex", 8));

    send_key(s, "F1");
    ASSERT_TRUE(wait_for_text(s, "Choose String Fromat", 5));
    send_text(s, "1n");
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Select Sorting Method", 8));
    send_text(s, "t");
    send_key(s, "Enter");

    ASSERT_TRUE(wait_for_text(s, "Enter Path (example: / ) :", 10)) << screen_row(s, 10);
    EXPECT_TRUE(wait_for_text(s, "(40 Chars Max)", 12));
    EXPECT_TRUE(wait_for_text(s, "Enter Path To Search", 8));
    send_text(s, tree.root);
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    send_text(s, "y");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 16));
    send_key(s, "Enter");

    ASSERT_TRUE(wait_for_text(s, "Directory Processed Successfully!", 17)) << screen_row(s, 17);
    // ".MP3" counts as ".mp3"; the hidden folder is not entered.
    EXPECT_TRUE(wait_for_text(s, "Total Tracks In List: 3", 4)) << screen_row(s, 4);
    EXPECT_EQ(cell_at(s, 25, 4).text, "3");
    EXPECT_EQ(cell_at(s, 26, 4).text, " ");

    // The list holds tracks now: neither the format nor the sort dialog opens again.
    send_key(s, "F1");
    ASSERT_TRUE(wait_for_text(s, "Enter Path (example: / ) :", 10));
    wait_for_quiet(s);
    EXPECT_FALSE(wait_for_text(s, "Choose String Fromat", 0, 100));
    EXPECT_FALSE(wait_for_text(s, "Select Sorting Method", 0, 100));

    // A folder that is not there: the error box, which only ENTER closes.
    send_text(s, tree.root + "/missing");
    send_key(s, "Enter");
    send_text(s, "n");
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "** ERROR **  Path Not Found!!", 12)) << screen_row(s, 12);
    send_key(s, "Esc");
    wait_for_quiet(s);
    EXPECT_TRUE(wait_for_text(s, "** ERROR **  Path Not Found!!", 12, 100));
    send_key(s, "Enter");
    wait_for_quiet(s);
    EXPECT_FALSE(wait_for_text(s, "Path Not Found", 0, 100));
    EXPECT_TRUE(wait_for_text(s, "Total Tracks In List: 3", 4));

    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}
