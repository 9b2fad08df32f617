// ESC during a scan on the real program: the scan of a large tree stops, what it found stays
// (underscores converted), the log says how it ended, and a click made before the ESC waits
// for after the scan.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/terminal_session.h"
#include "unit/output_files.h"

namespace {

constexpr int FOLDERS = 200;
constexpr int NAMES_PER_FOLDER = 50;

struct LargeTree : ScratchFolder {
    LargeTree() {
        mkdir(file("music").c_str(), 0755);
        for (const char* name :
             {"Rain_Drops - Lanterns.mp3", "Snow - Owls.mp3", "Hail - Frogs.mp3"})
            write_file(file("music/") + name, "");
        for (int f = 0; f < FOLDERS; ++f) {
            std::string folder = file("music/album " + std::to_string(f));
            mkdir(folder.c_str(), 0755);
            for (int n = 0; n < NAMES_PER_FOLDER; ++n)
                write_file(
                    folder + "/Song " + std::to_string(n) + " - Band " + std::to_string(f) + ".mp3",
                    "");
        }
    }
};

// Types the folder and "y" into the folder dialog and waits at its confirmation bar.
void answer_folder_dialog(Session& s, const std::string& folder) {
    ASSERT_TRUE(s.wait_for_text("Enter Path (example: / ) :", 10));
    s.type(folder);
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    s.type("y");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 16));
}

}  // namespace

TEST(ScanStopE2E, EscStopsTheScanKeepsWhatItFoundAndLeavesOtherKeysForAfter) {
    LargeTree tree;
    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex", 8));
    s.key("F1");
    ASSERT_TRUE(s.wait_for_text("Choose String Fromat", 5));
    s.type("1");
    ASSERT_TRUE(s.wait_for_text("Do You Wish To Convert Underscores To Spaces? (Y/N):", 17));
    s.type("y");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 19));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Select Sorting Method", 8));
    s.type("t");
    s.key("Enter");
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, tree.file("music")));
    // ENTER starts the scan; a click on the legend's F2 (in column 27: the value of ESC) and
    // ESC are waiting before it has entered its first sub-folder, where it looks at the
    // keyboard first: it has the top folder's three tracks.
    s.bytes("\r\x1b[<0;27;21M\x1b[<0;27;21m\x1b");
    // The click comes after the scan as F2 (its box hides the log): the report holds the
    // three tracks, underscores converted.
    ASSERT_TRUE(s.wait_for_text("Generate ASCII *.txt", 5));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 3 ", 4));
    s.type("t");
    ASSERT_TRUE(s.wait_for_text("(40 Characters Max)", 12));
    s.type(tree.file("report.txt"));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 18));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Output File Created Successfully!", 17));
    EXPECT_TRUE(s.wait_for_text("Search Stopped: 3 Tracks Added"));
    std::string report = read_file(tree.file("report.txt"));
    for (const char* title : {"Rain Drops", "Snow", "Hail"})
        EXPECT_NE(report.find(title), std::string::npos) << title << " in\n" << report;
    EXPECT_EQ(report.find("Rain_Drops"), std::string::npos) << report;
    EXPECT_EQ(report.find("Song"), std::string::npos) << report;

    // Scanned again to the end, the tree gives every track, the first three once.
    s.key("F1");
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, tree.file("music")));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!", 17));
    EXPECT_TRUE(s.wait_for_text(
        "Total Tracks In List: " + std::to_string(3 + FOLDERS * NAMES_PER_FOLDER) + " ", 4));

    s.key("F8");
    ASSERT_TRUE(s.wait_for_text("Press Any Key To Exit ...", 13));
    s.type("x");
    EXPECT_EQ(s.wait_for_exit(), 0);
}
