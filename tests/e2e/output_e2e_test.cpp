// The three writers on the real program: a list scanned from a small tree with F1, written
// with F2, F3 and F5 and compared with golden files, then the .dat file read back with F6 in a
// new run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/terminal_session.h"
#include "support/screen_fixture.h"
#include "unit/output_files.h"

namespace {

SessionOptions in_folder(const ScratchFolder& folder) {
    SessionOptions options;
    options.working_folder = folder.path;
    return options;
}

// Names in "artist - title.mp3" with underscores for blanks, in two folders, with a cover
// that is no track; "&", "<" and UTF-8 for the writers to carry.
void make_tree(const ScratchFolder& folder) {
    mkdir(folder.file("music").c_str(), 0755);
    mkdir(folder.file("music/sub").c_str(), 0755);
    for (const char* name : {"music/U2 - Zoo_Station.mp3", "music/Prince - 1999.mp3",
                             "music/sub/Bj\xC3\xB6rk - Caf\xC3\xA9 & <Bar>.mp3",
                             "music/sub/Lower_Case - abba_song.mp3", "music/sub/cover.jpg"})
        write_file(folder.file(name), "");
}

// F1 with the whole wizard: preset 2, underscores to blanks, title order, the folder named
// relative to the working folder, subfolders too.
void scan_tree(Session& s) {
    ASSERT_NO_FATAL_FAILURE(answer_format_dialog(s, '2', 'y'));
    ASSERT_NO_FATAL_FAILURE(answer_sort_dialog(s, 't'));
    ASSERT_NO_FATAL_FAILURE(answer_folder_dialog(s, "music", 'y'));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Directory Processed Successfully!", 17));
    ASSERT_TRUE(s.wait_for_text("Total Tracks In List: 4", 4));
}

void write_report(Session& s, const std::string& name) {
    s.key("F2");
    ASSERT_TRUE(s.wait_for_text("Generate ASCII *.txt", 5));
    s.type("t");
    ASSERT_TRUE(s.wait_for_text("(TAB Completes)", 12));
    s.type(name);
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 18));
    s.key("Enter");
    ASSERT_TRUE(s.wait_for_text("Output File Created Successfully!", 17));
}

TEST(OutputE2E, ScanWriteAllThreeThenReadTheListBackInANewRun) {
    ScratchFolder folder;
    make_tree(folder);
    {
        Session s(in_folder(folder));
        ASSERT_TRUE(s.wait_for_text("Welcome To Melodex V.1.5", 8));
        ASSERT_NO_FATAL_FAILURE(scan_tree(s));
        ASSERT_NO_FATAL_FAILURE(write_report(s, "report.txt"));

        s.key("F3");
        ASSERT_TRUE(s.wait_for_text("Enter Filename For HTML", 9));
        s.type("page.html");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("HTML Document Created Successfully!", 17));

        s.key("F5");
        ASSERT_TRUE(s.wait_for_text("Enter Filename To Save Binary DAT File As", 8));
        s.type("saved");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("Binary DAT file created successfully!", 17));
        ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
    }
    EXPECT_EQ(compare_golden("output/e2e_report.txt", read_file(folder.file("report.txt"))), "");
    EXPECT_EQ(compare_golden("output/e2e_page.html", read_file(folder.file("page.html"))), "");
    EXPECT_EQ(compare_golden("output/e2e_list.dat", read_file(folder.file("saved.dat"))), "");
    {
        // A new run starts with an empty list: F6 opens the sort dialog, and the list read
        // back from the file gives the same report again.
        Session s(in_folder(folder));
        ASSERT_TRUE(s.wait_for_text("Welcome To Melodex V.1.5", 8));
        s.key("F6");
        ASSERT_TRUE(s.wait_for_text("Enter Filename Of Binary DAT File", 8));
        s.type("saved");
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("Select Sorting Method (Set One Time Only)", 8));
        s.type("t");
        ASSERT_TRUE(s.wait_for_text("[ENTER To Continue]", 15));
        s.key("Enter");
        ASSERT_TRUE(s.wait_for_text("Total Tracks In List: 4", 4));
        EXPECT_TRUE(s.wait_for_text("Binary .DAT file opened", 16));
        ASSERT_NO_FATAL_FAILURE(write_report(s, "again.txt"));
        ASSERT_NO_FATAL_FAILURE(leave_by_f8(s));
    }
    EXPECT_EQ(read_file(folder.file("again.txt")), read_file(folder.file("report.txt")));
}

}  // namespace
