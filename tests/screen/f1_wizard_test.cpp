// The F1 wizard: which dialogs open for each state of the list and the flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "console/keys.h"
#include "melodex.h"
#include "output/dat_file.h"
#include "support/screen_fixture.h"
#include "tracks/track_list.h"

namespace {

// The dialogs as letters: F format, S sort method, D folder. Upper case: the dialog opens and
// the user confirms it; lower case: it opens and the user leaves it with ESC.
struct WizardCase {
    bool list_empty;
    uint8_t format_chosen;
    uint8_t format_confirmed;
    uint8_t sort_chosen;
    const char* opens;
};

const WizardCase WIZARD_CASES[] = {
    // The first F1 of a run walks through all three.
    {true, 0, 0, 0, "FSD"},
    {true, 0, 0, 0, "f"},
    {true, 0, 0, 0, "Fs"},
    {true, 0, 0, 0, "FSd"},
    // An empty list asks for the format again; the sort method only while none was chosen.
    {true, 1, 1, 1, "FD"},
    {true, 1, 1, 0, "FSD"},
    {true, 0, 0, 1, "FD"},
    {true, 1, 0, 1, "FD"},
    // A list with tracks: straight to the folder while format and method stand.
    {false, 1, 1, 1, "D"},
    {false, 1, 1, 1, "d"},
    // The last format dialog stored nothing: nothing opens until F4 stores one.
    {false, 1, 0, 1, ""},
    {false, 1, 0, 0, ""},
    // F4 left with ESC at its bar clears format_chosen: the format dialog comes first.
    {false, 0, 0, 1, "FD"},
    {false, 0, 1, 1, "FD"},
    // A list read from a file without a sort method is in the order in force, which counts
    // as chosen: F1 goes on to the folder.
    {false, 1, 1, 0, "D"},
    {false, 0, 0, 0, "FD"},
    {false, 0, 1, 0, "FD"},
};

class F1WizardTest : public ::testing::Test {
  protected:
    std::string root;
    void SetUp() override {
        char pattern[] = "/tmp/melodex-wizard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        close(open((root + "/Rain - Lanterns.mp3").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0); }
};

TEST_F(F1WizardTest, OpensTheDialogsThatTheListAndTheFlagsCallFor) {
    for (const WizardCase& c : WIZARD_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "list empty " << c.list_empty << ", format chosen " << int(c.format_chosen)
                     << ", confirmed " << int(c.format_confirmed) << ", sort chosen "
                     << int(c.sort_chosen) << ", opens \"" << c.opens << "\"");
        start_fresh_screen();
        if (!c.list_empty) {
            app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
            add_track("Old", "Band");
        }
        app.format_chosen = c.format_chosen;
        app.format_confirmed = c.format_confirmed;
        app.sort_chosen = c.sort_chosen;
        app.message_log = MessageLog{};  // so the lines of this run stand alone

        std::string script;
        std::vector<std::string> logged;
        for (const char* step = c.opens; *step; ++step) {
            switch (*step) {
                case 'F':
                    script += "1nn" + keys::ENTER;
                    logged.push_back("Search Format Set To \"title - artist.mp3\"");
                    break;
                case 'S':
                    script += "t" + keys::ENTER;
                    logged.push_back("Sort Method Set To SORT BY TITLE For This Session");
                    break;
                case 'D':
                    script += root + keys::ENTER + "nn" + keys::ENTER;
                    logged.push_back("Directory Processed Successfully!");
                    break;
                default:
                    script += keys::ESC;
                    break;
            }
        }
        script_keys(script + "Z");
        dispatch_command(CMD_ADD_TO_LIST);

        EXPECT_EQ(script_underflows(), 0) << "a dialog opened that should not have";
        EXPECT_EQ(console_getch(), 'Z') << "a dialog that should have opened did not";
        std::vector<std::string> log_lines(app.message_log.rows.begin(),
                                           app.message_log.rows.begin() + logged.size());
        EXPECT_EQ(log_lines, logged);
        EXPECT_EQ(app.message_log.next_row, LOG_FIRST_ROW + static_cast<int>(logged.size()));
        int expected_count =
            (c.list_empty ? 0 : 1) + (std::string(c.opens).find('D') != std::string::npos);
        EXPECT_EQ(app.track_count, expected_count);
    }
}

}  // namespace

// F6 into an empty list with its sort dialog left by ESC: the list is sorted by title, and the
// next F1 goes on from the format dialog to the folder.
TEST_F(F1WizardTest, AListReadByF6WithoutASortMethodStillLeadsToTheFolder) {
    start_fresh_screen();
    add_track("Old", "Band");
    ASSERT_EQ(write_dat_file(root + "/list.dat"), 1);
    start_fresh_screen();

    script_keys(root + "/list" + keys::ENTER + keys::ENTER + keys::ESC);
    dispatch_command(CMD_READ_DAT);
    ASSERT_EQ(script_underflows(), 0);
    ASSERT_EQ(app.track_count, 1);
    ASSERT_EQ(app.sort_chosen, 0);

    script_keys("1nn" + keys::ENTER + root + keys::ENTER + "nn" + keys::ENTER + "Z");
    dispatch_command(CMD_ADD_TO_LIST);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(console_getch(), 'Z') << "the folder dialog did not open";
    EXPECT_EQ(app.track_count, 2);
    EXPECT_EQ(app.message_log.rows[LOG_ROWS - 1], "Directory Processed Successfully!");
}
