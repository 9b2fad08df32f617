// The three writers and the reader on the real program: a list read with F6, written with F2,
// F3 and F5, and the .dat file read back in a new run; the files are compared with golden ones.
#include <gtest/gtest.h>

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

std::string u16(size_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// A list file whose records are out of order: reading puts them in the chosen order.
std::string input_list() {
    std::string bytes("\x04\x00\x00\x00", 4);
    for (auto [title, artist] : {std::pair<std::string, std::string>{"Zoo Station", "U2"},
                                 {"1999", "Prince"},
                                 {"Caf\xC3\xA9 & <Bar>", "Bj\xC3\xB6rk"},
                                 {"abba song", "Lower Case"}})
        bytes += u16(title.size()) + title + u16(artist.size()) + artist;
    return bytes;
}

// F6 with the name typed, the confirmation, then (for an empty list) 't' in the sort dialog.
void read_list(TerminalSession* s, const std::string& name, bool empty_list) {
    send_key(s, "F6");
    ASSERT_TRUE(wait_for_text(s, "Enter Filename Of Binary DAT File", 8));
    send_text(s, name);
    send_key(s, "Enter");
    ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
    send_key(s, "Enter");
    if (empty_list) {
        ASSERT_TRUE(wait_for_text(s, "Select Sorting Method (Set One Time Only)", 8));
        send_text(s, "t");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 15));
        send_key(s, "Enter");
    }
    ASSERT_TRUE(wait_for_text(s, "Total Tracks In List: 4", 4)) << screen_row(s, 4);
}

void leave(TerminalSession* s) {
    send_key(s, "F8");
    ASSERT_TRUE(wait_for_text(s, "Press Any Key To Exit ...", 13));
    send_text(s, "x");
    EXPECT_EQ(wait_for_exit(s), 0);
}

TEST(OutputE2E, ReadWriteAllThreeThenReadBackInANewRun) {
    ScratchFolder folder;
    write_file(folder.file("input.dat"), input_list());
    {
        Session s(folder.path);
        ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
        read_list(s, "input", true);
        ASSERT_TRUE(wait_for_text(s, "Binary .DAT file opened", 16));

        send_key(s, "F2");
        ASSERT_TRUE(wait_for_text(s, "Generate ASCII *.txt", 5));
        send_text(s, "t");
        ASSERT_TRUE(wait_for_text(s, "(40 Characters Max)", 12));
        send_text(s, "report.txt");
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 18));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "Output File Created Successfully!", 17));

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
        // The saved list in a new run, merged twice: the second read adds nothing.
        Session s(folder.path);
        ASSERT_TRUE(wait_for_text(s, "Welcome To Melodex V.1.5", 8));
        read_list(s, "saved", true);
        read_list(s, "saved", false);
        send_key(s, "F2");
        ASSERT_TRUE(wait_for_text(s, "Generate ASCII *.txt", 5));
        send_text(s, "t");
        ASSERT_TRUE(wait_for_text(s, "(40 Characters Max)", 12));
        send_text(s, "again.txt");
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "[ENTER To Continue]", 18));
        send_key(s, "Enter");
        ASSERT_TRUE(wait_for_text(s, "Output File Created Successfully!", 17));
        leave(s);
    }
    EXPECT_EQ(read_file(folder.file("again.txt")), read_file(folder.file("report.txt")));
}

}  // namespace
