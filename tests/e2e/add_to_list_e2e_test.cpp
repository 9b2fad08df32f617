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

    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '1', 'n'));
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 't'));

    EXPECT_TRUE(s.wait_for_text("(TAB Completes)", 12));
    EXPECT_TRUE(s.wait_for_text("Enter Path To Search", 8));
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, tree.path, 'y'));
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
    s.type("nn");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("** ERROR **  Path Not Found!!", 12));
    s.key("Esc");
    EXPECT_NE(s.row(12).find("** ERROR **  Path Not Found!!"), std::string::npos);
    s.key("Enter");
    EXPECT_TRUE(s.wait_until("the box to close", [&] {
        return s.screen_text().find("Path Not Found") == std::string::npos;
    }));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 3 ", 4));

    ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
}
