// Names from every language on a real terminal: a folder path of Japanese characters typed into
// the folder dialog takes two columns a character, as the terminal draws it, and the scan finds
// the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/terminal_session.h"
#include "unit/output_files.h"

namespace {

const std::string JAPANESE_FOLDER =
    "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80\xE3\x81\xAE"
    "\xE9\x9F\xB3\xE6\xA5\xBD";  // 坂本龍一の音楽, 14 columns

}  // namespace

TEST(WideNamesE2E, AJapanesePathTypedIntoTheFolderDialogIsScanned) {
    ScratchFolder tree;
    std::string folder = tree.file(JAPANESE_FOLDER);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    write_file(folder + "/\xE6\x88\xA6\xE5\xA0\xB4 - \xE5\x9D\x82\xE6\x9C\xAC.mp3", "");
    write_file(folder + "/Merry Christmas - Sakamoto.MP3", "");
    // More bytes than the field's 40 columns, fewer columns.
    ASSERT_GT(folder.size(), 40u);
    int columns = static_cast<int>(tree.path.size()) + 1 + 14;
    ASSERT_LE(columns, 40);

    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex", 8));
    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '1', 'n'));
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 't'));

    s.type(folder);
    // The cursor stands right after the text, and nothing on the row has moved.
    ASSERT_TRUE(s.wait_for_cursor(12 + columns, 12));
    EXPECT_TRUE(s.wait_for_text(folder, 12));
    EXPECT_EQ(s.text_at(54, 12, 15), "(TAB Completes)");
    EXPECT_EQ(s.cell(10, 12).text, "\u2502");
    EXPECT_EQ(s.cell(71, 12).text, "\u2502");
    EXPECT_EQ(s.cell(78, 12).text, "\u2551");

    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    s.type("n");
    ASSERT_TRUE(s.wait_for_text("Should Melodex List Other Audio Formats, Too? (Y/N):", 15));
    s.type("n");
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!"));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 2 ", 4));
    EXPECT_EQ(s.screen_text().find("Path Not Found"), std::string::npos);
}
