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

}  // namespace

TEST(ScanStopE2E, EscStopsTheScanKeepsWhatItFoundAndLeavesOtherKeysForAfter) {
    LargeTree tree;
    Session s;
    ASSERT_TRUE(s.wait_for_text("Welcome To Melodex", 8));
    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '1', 'y'));
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 't'));
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, tree.file("music"), 'y'));
    // ENTER starts the scan; a click on the legend's F2 (in column 27: the value of ESC) and
    // ESC are waiting before it has entered its first sub-folder, where it looks at the
    // keyboard first: it has the top folder's three tracks.
    s.bytes("\r\x1b[<0;27;21M\x1b[<0;27;21m\x1b");
    // The click comes after the scan as F2 (its box hides the log): the report holds the
    // three tracks, underscores converted.
    ASSERT_TRUE(s.wait_for_text("Generate ASCII *.txt", 5));
    EXPECT_TRUE(s.wait_for_text("Total Tracks In List: 3 ", 4));
    s.type("t");
    ASSERT_TRUE(s.wait_for_text("(TAB Completes)", 12));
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
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, tree.file("music"), 'y'));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!", 17));
    EXPECT_TRUE(s.wait_for_text(
        "Total Tracks In List: " + std::to_string(3 + FOLDERS * NAMES_PER_FOLDER) + " ", 4));

    ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
}
