// A long folder path put together with TAB and Shift+TAB in the folder dialog of the real
// program, scrolled in its 40 columns, and scanned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/terminal_session.h"
#include "unit/output_files.h"

TEST(PathCompletionE2E, ALongPathCompletedWithTabIsScanned) {
    ScratchFolder tree;
    const std::string library = tree.file("Music Library Collection");
    const std::string deepest = library + "/iTunes Media/Singer Songwriters";
    for (const std::string& folder :
         {library, library + "/iPod Backup", library + "/iTunes Media", deepest})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    write_file(deepest + "/Rain - Lanterns.mp3", "");
    ASSERT_GT(deepest.size() + 1, 40u);

    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex", 8));
    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '1', 'n'));
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 't'));
    ASSERT_TRUE(s.wait_for_text("(TAB Completes)", 12));

    s.type(tree.path + "/Mu");
    s.key("Tab");  // the one match
    s.type("i");
    s.key("Tab");    // "iPod Backup/" and "iTunes Media/" share only the "i": the first
    s.key("S-Tab");  // and the one before it, round to the last
    s.type("S");
    s.key("Tab");
    // The path is wider than the field: its end shows after a "<".
    ASSERT_TRUE(s.wait_for_text("Songwriters/ ", 12));
    EXPECT_EQ(s.cell(12, 12).text, "<");
    ASSERT_TRUE(s.wait_for_cursor(51, 12));
    EXPECT_EQ(s.text_at(54, 12, 15), "(TAB Completes)");

    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    s.type("n");
    ASSERT_TRUE(s.wait_for_text("Should Melodex List Other Audio Formats, Too? (Y/N):", 15));
    s.type("n");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!"));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 1 ", 4));
}
