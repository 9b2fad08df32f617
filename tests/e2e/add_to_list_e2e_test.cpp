// F1 on the real program: the whole wizard on a small tree, then a second F1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/terminal_session.h"
#include "unit/output_files.h"

namespace {

struct SmallTree : ScratchFolder {
    SmallTree() {
        for (const char* folder : {"sub", ".hidden"})
            mkdir(file(folder).c_str(), 0755);
        for (const char* name : {"Rain - Lanterns.mp3", "Odd - One.MP3", "sub/Snow - Owls.mp3",
                                 ".hidden/Gone - Never.mp3"})
            write_file(file(name), "");
    }
};

}  // namespace

TEST(AddToListE2E, FirstF1WalksTheWizardAndASecondGoesStraightToTheFolderPrompt) {
    SmallTree tree;
    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex", 8));

    s.key("F1");
    ASSERT_TRUE(s.wait_for_text("Choose String Fromat", 5));
    s.type("1n");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Select Sorting Method", 8));
    s.type("t");
    s.key("Enter");

    ASSERT_TRUE(s.wait_for_text("Enter Path (example: / ) :", 10));
    EXPECT_TRUE(s.wait_for_text("(40 Chars Max)", 12));
    EXPECT_TRUE(s.wait_for_text("Enter Path To Search", 8));
    s.type(tree.path);
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    s.type("y");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 16));
    s.key("Enter");

    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!", 17));
    // ".MP3" counts as ".mp3"; the hidden folder is not entered.
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 3 ", 4));

    // The list holds tracks now: neither the format nor the sort dialog opens again.
    s.key("F1");
    ASSERT_TRUE(s.wait_for_text("Enter Path (example: / ) :", 10));
    ASSERT_TRUE(s.wait_for_idle());
    EXPECT_EQ(s.screen_text().find("Choose String Fromat"), std::string::npos);
    EXPECT_EQ(s.screen_text().find("Select Sorting Method"), std::string::npos);

    // A folder that is not there: the error box, which only ENTER closes.
    s.type(tree.path + "/missing");
    s.key("Enter");
    s.type("n");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("** ERROR **  Path Not Found!!", 12));
    s.key("Esc");
    EXPECT_NE(s.row(12).find("** ERROR **  Path Not Found!!"), std::string::npos);
    s.key("Enter");
    EXPECT_TRUE(s.wait_until("the box to close", [&] {
        return s.screen_text().find("Path Not Found") == std::string::npos;
    }));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 3 ", 4));

    s.key("F8");
    ASSERT_TRUE(s.wait_for_text("Press Any Key To Exit ...", 13));
    s.type("x");
    EXPECT_EQ(s.wait_for_exit(), 0);
}
