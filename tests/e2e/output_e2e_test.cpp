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

struct Session {
    TerminalSession* session;
    explicit Session(const std::string& folder) {
        SessionOptions options;
        options.working_folder = folder;
        session = start_session(options);
    }
    ~Session() { stop_session(session); }
    operator TerminalSession*() const { return session; }
};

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
void scan_tree(TerminalSession* s) {
    send_key(s, "F1");
    ASSERT_TRUE(wait_for_text(s, "Choose String Fromat", 5));
    send_text(s, "2");
    ASSERT_TRUE(wait_for_text(s, "Do You Wish To Convert Underscores To Spaces? (Y/N):", 17));
    send_text(s, "y");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 19));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Select Sorting Method", 8));
    send_text(s, "t");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Enter Path (example: / ) :", 10));
    send_text(s, "music");
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Should Melodex Search Subdirectories As Well? (Y/N):", 14));
    send_text(s, "y");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 16));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Directory Processed Successfully!", 17)) << screen_row(s, 17);
    ASSERT_TRUE(wait_for_text(s, "Total Tracks In List: 4", 4)) << screen_row(s, 4);
}

void write_report(TerminalSession* s, const std::string& name) {
    send_key(s, "F2");
    ASSERT_TRUE(wait_for_text(s, "Generate ASCII *.txt", 5));
    send_text(s, "t");
    ASSERT_TRUE(wait_for_text(s, "(40 Characters Max)", 12));
    send_text(s, name);
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 18));
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "Output File Created Successfully!", 17));
}

void leave(TerminalSession* s) {
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}

TEST(OutputE2E, ScanWriteAllThreeThenReadTheListBackInANewRun) {
    ScratchFolder folder;
    make_tree(folder);
    {
        Session s(folder.path);
        ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
        scan_tree(s);
        write_report(s, "report.txt");

        send_key(s, "F3");
        ASSERT_TRUE(wait_for_text(s, "Enter Filename For HTML", 9));
        send_text(s, "page.html");
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "HTML Document Created Successfully!", 17));

        send_key(s, "F5");
        ASSERT_TRUE(wait_for_text(s, "Enter Filename To Save Binary DAT File As", 8));
        send_text(s, "saved");
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "Binary DAT file created successfully!", 17));
        leave(s);
    }
    EXPECT_EQ(compare_golden("output/e2e_report.txt", read_file(folder.file("report.txt"))), "");
    EXPECT_EQ(compare_golden("output/e2e_page.html", read_file(folder.file("page.html"))), "");
    EXPECT_EQ(compare_golden("output/e2e_list.dat", read_file(folder.file("saved.dat"))), "");
    {
        // A new run starts with an empty list: F6 opens the sort dialog, and the list read
        // back from the file gives the same report again.
        Session s(folder.path);
        ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
        send_key(s, "F6");
        ASSERT_TRUE(wait_for_text(s, "Enter Filename Of Binary DAT File", 8));
        send_text(s, "saved");
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "Select Sorting Method (Set One Time Only)", 8));
        send_text(s, "t");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "Total Tracks In List: 4", 4)) << screen_row(s, 4);
        EXPECT_TRUE(wait_for_text(s, "Binary .DAT file opened", 16));
        write_report(s, "again.txt");
        leave(s);
    }
    EXPECT_EQ(read_file(folder.file("again.txt")), read_file(folder.file("report.txt")));
}

}  // namespace
