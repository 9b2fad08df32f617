// The Add-To-List dialog on the in-memory screen, scanning small trees made by each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/keys.h"
#include "console/message_log.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "support/track_list_check.h"
#include "tracks/folder_scan.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The result is copied into a string before the local buffer goes away. When getcwd fails it is
// empty, and a later chdir to it fails too, so TearDown stops at its assertion.
std::string working_folder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// A fresh screen with format preset 1 ("title - artist.mp3") and a sort method chosen, as
// the wizard leaves them, and a temporary folder for the tree.
class AddToListDialogTest : public ::testing::Test {
  protected:
    std::string root;
    // Set when the fixture is constructed, which is before SetUp and before a test body can change
    // folder.
    std::string saved_folder = working_folder();

    void SetUp() override {
        start_fresh_screen();
        app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
        app.format_chosen = app.format_confirmed = app.sort_chosen = 1;
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal; root is taken from it only afterwards.
        char pattern[] = "/tmp/melodex-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // This check comes before the chdir below, which would otherwise hide a dialog that left
        // the process in another folder. A test that changes folder itself must therefore go back
        // before it ends.
        EXPECT_EQ(working_folder(), saved_folder);
        ASSERT_EQ(chdir(saved_folder.c_str()), 0);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }

    // Entries are relative to root and must not be empty; one ending in "/" becomes a folder,
    // another an empty file. mkdir creates a single level, so list "sub/" before "sub/deep/". A
    // failed ASSERT leaves only this function, not the test that called it.
    void make(const std::vector<std::string>& entries) const {
        for (const std::string& entry : entries) {
            std::string path = root + "/" + entry;
            if (entry.back() == '/') {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << entry;
            } else {
                int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0) << entry;
                close(fd);
            }
        }
    }

    // Runs the dialog on `keys`, then checks that it read exactly those keys.
    void run(const std::string& keys) const {
        // The extra Z catches both kinds of miscount: a dialog that reads too much swallows it,
        // and one that stops early leaves another key in front of it.
        script_keys(keys + "Z");
        run_add_to_list_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(console_getch(), 'Z') << "the dialog left keys unread";
    }
};

// The box as it stands at the bar, with the typed folder and the answer in their fields.
TEST_F(AddToListDialogTest, PaintsTheBoxItsFieldsAndTheBar) {
    make({"music/", "music/Rain - Lanterns.mp3"});
    // Working from inside the tree lets the script type a plain "music", which keeps the random
    // folder name out of the golden picture.
    ASSERT_EQ(chdir(root.c_str()), 0);
    script_keys("music" + keys::ENTER + "yn" + keys::ENTER);
    // Values count from 0: "music" is 0 to 4, its ENTER 5, the answers 6 and 7, so 8 is the ENTER
    // at the bar and the picture shows the box just before it is accepted.
    capture_screen_before_value(8);
    run_add_to_list_dialog();
    // Checked while still inside the tree, since the next line goes back to the folder TearDown
    // expects and would hide a change.
    EXPECT_EQ(working_folder(), root);
    ASSERT_EQ(chdir(saved_folder.c_str()), 0);
    EXPECT_EQ(compare_golden("screens/add_to_list_dialog.txt", captured_screen()), "");
}

TEST_F(AddToListDialogTest, ErrorBoxForAFolderThatCannotBeEntered) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    script_keys("missing" + keys::ENTER + "nn" + keys::ENTER + keys::ENTER);
    // "missing" takes values 0 to 6, then come ENTER, two answers and the bar's ENTER at 10. Value
    // 11 is the ENTER that closes the error box, so the box is still up when the picture is taken.
    capture_screen_before_value(11);
    run_add_to_list_dialog();
    EXPECT_EQ(working_folder(), root);
    ASSERT_EQ(chdir(saved_folder.c_str()), 0);
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/path_not_found.txt", captured_screen()), "");
}

TEST_F(AddToListDialogTest, ScansTheFolderAloneOrWithItsSubFoldersByTheAnswer) {
    make({"Rain - Lanterns.mp3", "sub/", "sub/Snow - Owls.mp3", "sub/deep/",
          "sub/deep/Dust - Crows.mp3"});
    const Pairs top_only = {{"Rain", "Lanterns"}};
    // In title order, not in the order the tree is walked: the deepest file, Dust, comes first.
    const Pairs whole_tree = {{"Dust", "Crows"}, {"Rain", "Lanterns"}, {"Snow", "Owls"}};
    for (auto [answer, expected] : {std::pair{"y", whole_tree}, std::pair{"Y", whole_tree},
                                    std::pair{"n", top_only}, std::pair{"N", top_only}}) {
        SCOPED_TRACE(answer);
        // Each answer needs an empty list, or the tracks found for "y" would still be there when
        // "n" is tried.
        start_fresh_screen();
        app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
        app.sort_chosen = 1;
        run(root + keys::ENTER + answer + "n" + keys::ENTER);
        EXPECT_EQ(list_pairs(), expected);
        // The label takes 22 columns and the digit one, so the 24th must be a blank.
        EXPECT_EQ(text_at(3, 4, 24),
                  "Total Tracks In List: " + std::to_string(expected.size()) + " ");
        EXPECT_EQ(text_at(5, 17, 33), "Directory Processed Successfully!");
    }
}

TEST_F(AddToListDialogTest, FolderWithNothingThatFitsStillSucceedsAndSaysWhy) {
    // Only the two .mp3 names count as mismatches, since both lack " - "; the capital extension
    // does not exempt one of them, and cover.jpg is not counted.
    make({"cover.jpg", "Rain-Lanterns.mp3", "Rain_Lanterns.MP3"});
    run(root + "/" + keys::ENTER + "yn" + keys::ENTER);
    EXPECT_EQ(app.track_head, nullptr);
    // The newest log line stands on row 17, so the success line has moved up to 16 to make room
    // for the count.
    EXPECT_EQ(text_at(5, 16, 33), "Directory Processed Successfully!");
    EXPECT_EQ(text_at(5, 17, 33), "2 Names Did Not Match The Format ");
}

// After the scan's own line, one line for each kind of thing it left out, in the singular
// for one; nothing more when it left nothing out.
TEST_F(AddToListDialogTest, LogTellsWhatTheScanLeftOut) {
    make({"Rain - Lanterns.mp3", "Pink Floyd-Time.mp3", "album/", "album/Snow - Owls.mp3",
          "private/", "shut/"});
    // Link targets are relative to the folder that holds the link, so both resolve inside root.
    ASSERT_EQ(symlink("album", (root + "/to album").c_str()), 0);
    // A link to an unreadable folder counts as a link only: the expected numbers are two
    // unreadable folders and two links, not three and two.
    ASSERT_EQ(symlink("private", (root + "/to private").c_str()), 0);
    bool as_root = geteuid() == 0;  // root may read a folder of mode 000
    ASSERT_EQ(chmod((root + "/private").c_str(), 0), 0);
    ASSERT_EQ(chmod((root + "/shut").c_str(), 0), 0);
    run(root + keys::ENTER + "yn" + keys::ENTER);
    // The modes go back before anything is checked, so that TearDown can remove the tree whatever
    // the outcome.
    chmod((root + "/private").c_str(), 0755);
    chmod((root + "/shut").c_str(), 0755);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}, {"Snow", "Owls"}}));
    std::vector<std::string> expected = {"Directory Processed Successfully!",
                                         "1 Name Did Not Match The Format"};
    if (!as_root) expected.push_back("2 Folders Could Not Be Read");
    expected.push_back("2 Linked Folders Not Followed");
    // The lines end at row 17 whatever their number: four start at row 18 - 4 = 14, and the three
    // seen by root start at 15. Padding to 33 columns also catches remains of longer text.
    for (size_t line = 0; line < expected.size(); ++line)
        EXPECT_EQ(text_at(5, static_cast<int>(18 - expected.size() + line), 33),
                  expected[line] + std::string(33 - expected[line].size(), ' '));

    // A folder with nothing left out must give the success line alone, so the row above it stays
    // blank.
    start_fresh_screen();
    app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
    app.sort_chosen = 1;
    run(root + "/album" + keys::ENTER + "yn" + keys::ENTER);
    EXPECT_EQ(text_at(5, 17, 33), "Directory Processed Successfully!");
    EXPECT_EQ(text_at(5, 16, 33), std::string(33, ' '));
}

// An old Windows rip: the extension in capitals, or mixed.
TEST_F(AddToListDialogTest, UpperCaseExtensionsGiveTracksToo) {
    make({"Rain - Lanterns.MP3", "Snow - Owls.Mp3", "Dust - Crows.mp3"});
    run(root + "/" + keys::ENTER + "yn" + keys::ENTER);
    EXPECT_EQ(list_pairs(), (Pairs{{"Dust", "Crows"}, {"Rain", "Lanterns"}, {"Snow", "Owls"}}));
    EXPECT_EQ(text_at(5, 17, 33), "Directory Processed Successfully!");
}

TEST_F(AddToListDialogTest, RelativeFolderIsTheOneTheUserMeans) {
    // The nested music/music is a trap: a dialog that entered "music" and then resolved the typed
    // path once more would list Deep - Twice instead.
    make({"music/", "music/Rain - Lanterns.mp3", "music/music/", "music/music/Deep - Twice.mp3"});
    ASSERT_EQ(chdir(root.c_str()), 0);
    run("music" + keys::ENTER + "nn" + keys::ENTER);
    EXPECT_EQ(working_folder(), root);
    ASSERT_EQ(chdir(saved_folder.c_str()), 0);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}}));
}

TEST_F(AddToListDialogTest, ALeadingTildeIsTheHomeFolder) {
    make({"music/", "music/Rain - Lanterns.mp3"});
    const char* home = std::getenv("HOME");
    // Kept as a copy, because the setenv below may invalidate the pointer getenv returned.
    const std::string saved_home = home ? home : "";
    setenv("HOME", root.c_str(), 1);
    run("~/music" + keys::ENTER + "nn" + keys::ENTER);
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}}));
}

TEST_F(AddToListDialogTest, EmptyPathIsAskedAgain) {
    make({"Rain - Lanterns.mp3"});
    // The first two ENTERs meet an empty field and must not move on to the questions; otherwise
    // the path's letters would be taken as answers there.
    run(keys::ENTER + keys::ENTER + root + keys::ENTER + "nn" + keys::ENTER);
    EXPECT_EQ(list_pairs(), (Pairs{{"Rain", "Lanterns"}}));
}

TEST_F(AddToListDialogTest, EscapeAtAnyStepLeavesListScreenAndFolderAsTheyWere) {
    // This file fits the format, so a scan started in spite of ESC would show up as a track.
    make({"Rain - Lanterns.mp3"});
    for (const std::string& keys : {
             "/tm" + keys::ESC,                                        // at the path
             root + keys::ENTER + keys::ESC,                           // at the sub-folder question
             root + keys::ENTER + "x" + keys::F(7) + keys::ESC,        // after refused answers
             root + keys::ENTER + "y" + keys::ESC,                     // at the formats question
             root + keys::ENTER + "n" + "x" + keys::F(7) + keys::ESC,  // after refused answers
             root + keys::ENTER + "yy" + keys::ESC,                    // at the bar
             root + keys::ENTER + "nn" + "q" + keys::F(1) + keys::ESC,  // bar ignores other keys
         }) {
        run(keys);
        EXPECT_EQ(app.track_head, nullptr);
        EXPECT_EQ(app.track_count, 0);
        EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
    }
}

TEST_F(AddToListDialogTest, FolderThatCannotBeEnteredShowsTheErrorBoxUntilEnter) {
    // An existing file that is not a folder must fail in the same way as a missing path.
    make({"plain.mp3"});
    const std::string before_text = screen_text();
    for (const std::string& path : {root + "/missing", root + "/plain.mp3"}) {
        // The box ignores every key but ENTER.
        run(path + keys::ENTER + "yn" + keys::ENTER + "x" + keys::ESC + keys::ENTER);
        EXPECT_EQ(app.track_head, nullptr);
        EXPECT_EQ(screen_text(), before_text) << "no success line, the log repainted";
    }
}

// After the scan, underscores become blanks in the whole list, which is then put back in
// order and freed of pairs that became equal; the count shrinks with no leftover digit.
TEST_F(AddToListDialogTest, UnderscoresAreConvertedAfterTheScanWhenAsked) {
    // Ten files give ten distinct pairs at first. Conversion makes "b_5" equal to "b 5", and "a_b"
    // with "X_" equal to "a b" with "X ", which leaves eight.
    make({"a d - X.mp3", "a c - X.mp3", "b_1 - Y.mp3", "b_2 - Y.mp3", "b_3 - Y.mp3", "b_4 - Y.mp3",
          "b_5 - Y.mp3", "b 5 - Y.mp3", "sub/", "sub/a_b - X_.mp3", "sub/a b - X .mp3"});
    app.convert_underscores = 1;
    run(root + keys::ENTER + "yn" + keys::ENTER);
    EXPECT_EQ(list_pairs(), (Pairs{{"a b", "X "},
                                   {"a c", "X"},
                                   {"a d", "X"},
                                   {"b 1", "Y"},
                                   {"b 2", "Y"},
                                   {"b 3", "Y"},
                                   {"b 4", "Y"},
                                   {"b 5", "Y"}}));
    EXPECT_EQ(app.track_count, 8);
    // The count drops from two digits to one, so the blank after the 8 shows that the old second
    // digit was wiped.
    EXPECT_EQ(text_at(3, 4, 24), "Total Tracks In List: 8 ");

    // The second scan relies on this call to clear convert_underscores, as nothing else here does;
    // all ten pairs then stay apart.
    start_fresh_screen();
    app.search_format = SearchFormat{"", " - ", ".mp3", TITLE_FIRST};
    app.sort_chosen = 1;
    run(root + keys::ENTER + "yn" + keys::ENTER);
    EXPECT_EQ(app.track_count, 10) << "underscores are kept unless asked";
}

}  // namespace
