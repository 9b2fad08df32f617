// Path fields: a long text scrolls sideways in a field of fixed width, and TAB completes the
// name before the cursor from a small folder made by each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/line_input.h"
#include "console/screen.h"
#include "support/screen_fixture.h"

namespace {

// Columns and rows count from 1. Starting at column 10 leaves nine cells on the left in which
// stray output would be noticed.
constexpr int FIELD_COLUMN = 10;
constexpr int FIELD_ROW = 12;

const std::string HOME_KEY = grey_key_values(SCAN_HOME);
const std::string TAB = "\t";
const std::string SHIFT_TAB{SHIFT_TAB_KEY};

// Repeats the whole sequence, since one key may be several values; a count of zero gives an empty
// string.
std::string times(const std::string& key, int count) {
    std::string keys;
    for (int i = 0; i < count; ++i)
        keys += key;
    return keys;
}

// 300 characters that tell their places apart.
std::string long_path() {
    std::string path;
    // Neighbouring letters differ, so a view that is off by one cell cannot match. The pattern
    // repeats every 26: character 282 is 'w', as 282 % 26 is 22.
    for (int i = 0; i < 300; ++i)
        path += static_cast<char>('a' + i % 26);
    return path;
}

// Runs a path field of `width` columns on `script` (ENTER added); the answer.
std::string run_path_field(int width, const std::string& script,
                           PathCompletion kind = COMPLETE_FILES) {
    start_fresh_screen();
    set_attr(ATTR_FIELD);
    // The field begins where the cursor stands when read_line starts, so the cursor must be placed
    // first.
    set_cursor(FIELD_COLUMN, FIELD_ROW);
    LineBuffer buffer;
    set_path_field(buffer, width, kind);
    script_keys(script + keys::ENTER);
    const char* text = read_line(buffer);
    EXPECT_EQ(script_underflows(), 0);
    // read_line gives null for a cancelled field. The substitute text keeps that apart from an
    // empty answer, and the result is copied before the buffer goes away.
    return text ? text : "(cancelled)";
}

// The expected text fills the field exactly, counting the '<' and '>' marks and trailing blanks. A
// wide character is one character in the string but two cells on the screen.
struct ScrollCase {
    const char* name;
    int width;
    std::string script;
    std::string shown;  // the field's cells at ENTER
    int cursor_cells;   // the cursor's column from the field's start
};

// Has to stand before SCROLL_CASES, because objects at this level are initialised from top to
// bottom and the table is built from this text.
const std::string P = long_path();
const std::string WIDE = "abcdefgh\u5742\u672c";  // ten columns of text, the last four wide

// In 20 cells the end of the text shows as '<', 18 characters and a blank for the cursor. After
// Home, 19 steps right put the cursor on character 19, where '>' stood, so the view moves to
// characters 2-19 with the cursor in cell 18. Backspacing 22 characters to 19 leaves room for the
// cursor's blank, and the marks go. With wide characters in 10 cells, '<', four letters, two
// double cells and the blank fill the field.
const std::vector<ScrollCase> SCROLL_CASES = {
    {"a text that fits shows whole", 20, "abc", "abc" + std::string(17, ' '), 3},
    {"at the end, '<' and the last characters", 20, P, "<" + P.substr(282, 18) + " ", 19},
    {"Home shows the start and '>'", 20, P + HOME_KEY, P.substr(0, 19) + ">", 0},
    {"Right past the edge scrolls", 20, P + HOME_KEY + times(keys::RIGHT, 19),
     "<" + P.substr(2, 18) + ">", 18},
    {"Left past the edge scrolls", 20, P + times(keys::LEFT, 19), "<" + P.substr(281, 19), 1},
    {"backspace until it fits shows it whole again", 20, P.substr(0, 22) + "\b\b\b",
     P.substr(0, 19) + " ", 19},
    {"wide characters at the end stay whole", 10, WIDE, "<efgh\u5742\u672c ", 9},
    {"a wide character that does not fit before '>' leaves a blank", 10, WIDE + HOME_KEY,
     "abcdefgh >", 0},
    {"a wide character moves in whole at the left edge", 10, WIDE + times(keys::LEFT, 7),
     "<defgh\u5742\u672c", 1},
};

}  // namespace

TEST(PathField, ALongTextScrollsToKeepTheCursorInView) {
    for (const ScrollCase& c : SCROLL_CASES) {
        SCOPED_TRACE(c.name);
        start_fresh_screen();
        // run_path_field starts from a fresh screen as well, so this snapshot is a true reference
        // for the cells beside the field.
        std::string before = screen_snapshot();
        run_path_field(c.width, c.script);
        EXPECT_EQ(text_at(FIELD_COLUMN, FIELD_ROW, c.width), c.shown);
        EXPECT_EQ(cursor_column(), FIELD_COLUMN + c.cursor_cells);
        // Nothing beside the field is touched.
        int right = FIELD_COLUMN + c.width;
        // For a width of 20 the field ends at column 29, so 51 cells are compared, from column 30
        // to 80.
        int rest = SCREEN_COLUMNS - right + 1;
        EXPECT_EQ(text_at(1, FIELD_ROW, FIELD_COLUMN - 1),
                  snapshot_text_at(before, 1, FIELD_ROW, FIELD_COLUMN - 1));
        EXPECT_EQ(text_at(right, FIELD_ROW, rest),
                  snapshot_text_at(before, right, FIELD_ROW, rest));
    }
    // The whole text reaches the dialog, however little of it shows.
    EXPECT_EQ(run_path_field(20, P), P);
    // A character typed after Home goes in front of the text, and the part scrolled out of view is
    // still in the answer.
    EXPECT_EQ(run_path_field(20, P + HOME_KEY + "/"), "/" + P);
}

TEST(PathField, HoldsUpTo4095Bytes) {
    // The last five characters are dropped without ending the input, and ENTER is still accepted.
    EXPECT_EQ(run_path_field(40, std::string(4100, 'x')), std::string(4095, 'x'));
}

namespace {

std::string working_folder() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class PathCompletionField : public ::testing::Test {
  protected:
    std::string root;
    // Set when the fixture is constructed, before a test can change the folder.
    std::string saved_folder = working_folder();

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/melodex-complete-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A trailing slash marks a folder. A folder must come before its contents, as mkdir makes
        // no parents.
        for (std::string entry :
             {"Jazz/", "Jazz Classics/", "Jazz Classics/Side A.mp3", "Jazzy.flac", "Rock/",
              "Rock/Live/", "notes.txt", "mix.dat", "LOUD.MP3", ".hidden/", ".config"}) {
            std::string path = root + "/" + entry;
            if (entry.back() == '/') {
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            } else {
                int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                close(fd);
            }
        }
    }
    void TearDown() override {
        // Leaves the temporary folder before deleting it, since a test may have made it the
        // working folder.
        ASSERT_EQ(chdir(saved_folder.c_str()), 0);
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
};

// The test puts the temporary folder's path in front of both strings, so the table does not depend
// on its random name.
struct CompletionCase {
    const char* name;
    PathCompletion kind;
    std::string script;    // typed after the folder's path and "/"
    std::string expected;  // the answer after the folder's path and "/"
};

// The first TAB adds what the matches share, "J" becoming "Jazz", and later ones step through them
// and wrap. Where nothing can be added, the first TAB takes the first match: with an empty name
// three folders match, so the fourth TAB is back at "Jazz/". The order compares names without the
// slash, which puts "Jazz" before "Jazz Classics" although a blank sorts before '/'.
const std::vector<CompletionCase> COMPLETION_CASES = {
    {"a sole folder gets its slash", COMPLETE_FILES, "R" + TAB, "Rock/"},
    {"the next TAB completes inside it", COMPLETE_FILES, "R" + TAB + TAB, "Rock/Live/"},
    {"a sole file", COMPLETE_FILES, "n" + TAB, "notes.txt"},
    {"the matches' common beginning", COMPLETE_FILES, "J" + TAB, "Jazz"},
    {"then the first match, in byte order", COMPLETE_FILES, "J" + times(TAB, 2), "Jazz/"},
    {"then the next", COMPLETE_FILES, "J" + times(TAB, 3), "Jazz Classics/"},
    {"and the next", COMPLETE_FILES, "J" + times(TAB, 4), "Jazzy.flac"},
    {"after the last, the first again", COMPLETE_FILES, "J" + times(TAB, 5), "Jazz/"},
    {"Shift+TAB the one before", COMPLETE_FILES, "J" + times(TAB, 3) + SHIFT_TAB, "Jazz/"},
    {"Shift+TAB first takes the last", COMPLETE_FILES, "J" + TAB + SHIFT_TAB, "Jazzy.flac"},
    {"another key ends the run; TAB then goes on inside", COMPLETE_FILES,
     "J" + times(TAB, 3) + keys::LEFT + keys::RIGHT + TAB, "Jazz Classics/Side A.mp3"},
    {"folders only", COMPLETE_FOLDERS, "J" + times(TAB, 4), "Jazz/"},
    {"folders only: a file is no match", COMPLETE_FOLDERS, "n" + TAB, "n"},
    {"hidden names are not offered", COMPLETE_FOLDERS, times(TAB, 4), "Jazz/"},
    {"hidden names are, after a dot", COMPLETE_FOLDERS, "." + TAB, ".hidden/"},
    {"hidden files and folders after a dot", COMPLETE_FILES, "." + TAB, ".config"},
    {"no match leaves the text", COMPLETE_FILES, "x" + times(TAB, 2) + SHIFT_TAB, "x"},
    {"list files lose the ending the dialog adds", COMPLETE_LIST_FILES, "m" + TAB, "mix"},
    {"list files only", COMPLETE_LIST_FILES, "n" + TAB, "n"},
    {"audio files by their ending, in any case", COMPLETE_AUDIO_FILES, "L" + TAB, "LOUD.MP3"},
    {"audio files only", COMPLETE_AUDIO_FILES, "n" + TAB, "n"},
    {"the name before the cursor, the rest kept", COMPLETE_FILES,
     "Ro" + times(keys::LEFT, 2) + "x/" + TAB, "x/Ro"},
};

}  // namespace

TEST_F(PathCompletionField, TabCompletesTheNameBeforeTheCursor) {
    for (const CompletionCase& c : COMPLETION_CASES) {
        SCOPED_TRACE(c.name);
        // Each case starts a new field, so a run of TABs never carries over to the next.
        EXPECT_EQ(run_path_field(70, root + "/" + c.script, c.kind), root + "/" + c.expected);
    }
}

TEST_F(PathCompletionField, RelativeNamesAndTheHomeFolder) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The first TAB gives "Rock/", and the second finds "Live" as the only entry inside.
    EXPECT_EQ(run_path_field(40, "Ro" + TAB + TAB), "Rock/Live/");
    // Ten characters and the blank under the cursor, which must follow the completed text.
    EXPECT_EQ(text_at(FIELD_COLUMN, FIELD_ROW, 11), "Rock/Live/ ");
    EXPECT_EQ(cursor_column(), FIELD_COLUMN + 10);

    const char* home = std::getenv("HOME");
    std::string saved_home = home ? home : "";
    setenv("HOME", root.c_str(), 1);
    std::string answer = run_path_field(40, "~/Ro" + TAB);
    // Restored before the check, and removed again if it was not set at the start.
    if (home) {
        setenv("HOME", saved_home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    // The "~" stays as typed: the dialog reads it.
    EXPECT_EQ(answer, "~/Rock/");
}

// A field that completes nothing types a TAB as before.
TEST(PathField, ATabIsTypedWhereNothingCompletes) {
    start_fresh_screen();
    set_cursor(FIELD_COLUMN, FIELD_ROW);
    // Without set_path_field the buffer has no completion, so TAB is stored like any other
    // character.
    LineBuffer buffer;
    buffer.capacity = 10;
    script_keys("a\tb" + keys::ENTER);
    EXPECT_EQ(std::string(read_line(buffer)), "a\tb");
}
