#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/key_script.h"
#include "console/keys.h"
#include "console/screen.h"
#include "media/mpeg_dialog.h"
#include "support/screen_fixture.h"

namespace {

struct Snapshot {
    std::string text;
    std::string attrs;
    bool cursor_visible;
};

std::vector<Snapshot> snapshots;

// The attributes as the eye sees them: a blank on black looks the same in any foreground.
std::string visible_attrs() {
    std::string out;
    const Screen& screen = console_screen();
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const ScreenCell& cell = screen.cells[row][column];
            bool blank_on_black = cell.ch == U' ' && (cell.attr & 0xF0) == 0;
            out += blank_on_black ? '.' : attr_letter(cell.attr);
        }
        out += '\n';
    }
    return out;
}

void take_snapshot(size_t) {
    snapshots.push_back({screen_text(), screen_attrs(), cursor_visible()});
}

// Runs F7 from the fixture folder (names are typed relative to it) with `script`, keeping
// what the screen showed before every key read.
class MpegDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        old_folder = here;
        ASSERT_EQ(chdir(test_data_path("mpeg").c_str()), 0);
        start_fresh_screen();
        before = screen_text();
        before_attrs = visible_attrs();
        snapshots.clear();
    }
    void TearDown() override {
        console_set_script_hook(nullptr);
        EXPECT_EQ(chdir(old_folder.c_str()), 0);
    }
    void run(const std::string& script) {
        script_keys(script);
        // Every read, with the cursor's state, in place of the fixture's single capture.
        console_set_script_hook(take_snapshot);
        run_mpeg_info_dialog();
        EXPECT_EQ(script_underflows(), 0);
        ASSERT_FALSE(snapshots.empty());
    }
    // The screen as the dialog left it is the screen before F7.
    void expect_screen_restored() {
        EXPECT_EQ(screen_text(), before);
        EXPECT_EQ(visible_attrs(), before_attrs);
    }
    std::string old_folder;
    std::string before;
    std::string before_attrs;
};

std::string row_of(const Snapshot& shot, int row) {
    size_t start = 0;
    for (int i = 1; i < row; ++i)
        start = shot.text.find('\n', start) + 1;
    return shot.text.substr(start, shot.text.find('\n', start) - start);
}

// The cells from `column` to the end of the row (the row holds UTF-8, one code point a cell).
std::string cells_from(const std::string& line, int column) {
    size_t at = 0;
    for (int cell = 1; cell < column && at < line.size(); ++cell) {
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            ++at;
    }
    return line.substr(at);
}

// A value of the information box: the left column's run to column 41, the right column's to
// column 69, the inside edge of the box.
std::string value_at(const Snapshot& shot, int column, int row) {
    std::string rest = cells_from(row_of(shot, row), column);
    int width = column < 42 ? 42 - column : 70 - column;
    size_t at = 0;
    for (int cell = 0; cell < width && at < rest.size(); ++cell) {
        ++at;
        while (at < rest.size() && (static_cast<unsigned char>(rest[at]) & 0xC0) == 0x80)
            ++at;
    }
    std::string value = rest.substr(0, at);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    return value;
}

TEST_F(MpegDialog, PaintsThePromptAndTheInformationBox) {
    run("cbr_info.mp3" + keys::ENTER + keys::ENTER + keys::ESC + keys::ENTER);
    const Snapshot& prompt = snapshots.front();
    EXPECT_TRUE(prompt.cursor_visible);
    EXPECT_EQ(compare_golden("mpeg/prompt.screen", prompt.text + prompt.attrs), "");
    const Snapshot& box = snapshots.back();
    EXPECT_FALSE(box.cursor_visible);
    EXPECT_EQ(compare_golden("mpeg/info_box.screen", box.text + box.attrs), "");
    // ESC was read while the box showed, and the box stayed.
    EXPECT_EQ(snapshots[snapshots.size() - 2].text, box.text);
    expect_screen_restored();
}

TEST_F(MpegDialog, ShowsTheValuesOfEachKindOfFile) {
    struct Case {
        const char* file;
        const char* version;
        const char* bit_rate;
        const char* sampling_rate;
        const char* playing_time;
        const char* channel_mode;
        const char* frames;
    };
    const Case cases[] = {
        {"mpeg25.mp3", "2.5", "16kbit/s", "8kHz", "0:01", "Single Channel", "16"},
        {"mpeg2_mono_vbr.mp3", "2", "~27kbit/s", "22.05kHz", "0:01", "Single Channel", "41"},
        {"vbr_xing.mp3", "1", "~53kbit/s", "44.1kHz", "0:01", "Joint Stereo", "40"},
        {"layer2_mpeg1.mp2", "1", "64kbit/s", "48kHz", "0:01", "Single Channel", "42"},
        // Three parts joined, each with its own Xing header and tags.
        {"joined_vbr.mp3", "1", "~53kbit/s", "44.1kHz", "0:03", "Joint Stereo", "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        snapshots.clear();
        run(c.file + keys::ENTER + keys::ENTER + keys::ENTER);
        const Snapshot& box = snapshots.back();
        EXPECT_EQ(value_at(box, 30, 8), c.version);
        EXPECT_EQ(value_at(box, 30, 12), c.bit_rate);
        EXPECT_EQ(value_at(box, 30, 14), c.sampling_rate);
        EXPECT_EQ(value_at(box, 30, 16), c.playing_time);
        EXPECT_EQ(value_at(box, 56, 8), c.channel_mode);
        EXPECT_EQ(value_at(box, 56, 16), c.frames);
        expect_screen_restored();
    }
}

TEST_F(MpegDialog, ReportsEachErrorInTheMessageBox) {
    std::string fifo = "/tmp/melodex_mpeg_dialog_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string name;
        const char* message;
    };
    const Case cases[] = {
        {"no such file.mp3", "**ERROR**  Unable To Find File!"},
        {"make_fixtures.sh", "**ERROR** Valid Frame Header Not Found!"},
        {".", "**ERROR** Valid Frame Header Not Found!"},
        {fifo, "**ERROR** Valid Frame Header Not Found!"},
        {"/dev/zero", "**ERROR** Valid Frame Header Not Found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snapshots.clear();
        run(c.name + keys::ENTER + keys::ENTER + keys::ESC + keys::ENTER);
        const Snapshot& box = snapshots.back();
        EXPECT_EQ(cells_from(row_of(box, 12), 15).substr(0, std::string(c.message).size()),
                  c.message);
        EXPECT_NE(row_of(box, 9).find("Melodex Message"), std::string::npos);
        expect_screen_restored();
    }
    unlink(fifo.c_str());
}

TEST_F(MpegDialog, CancelsWithoutOpeningAnything) {
    run("cbr_info.mp3" + keys::ESC);
    expect_screen_restored();
    snapshots.clear();
    run("cbr_info.mp3" + keys::ENTER + keys::ESC);
    EXPECT_FALSE(snapshots.back().cursor_visible);
    EXPECT_NE(row_of(snapshots.back(), 15).find("[ESC To Cancel]"), std::string::npos);
    expect_screen_restored();
}

TEST_F(MpegDialog, AsksAgainForAnEmptyNameAndTakesBlanksAsTyped) {
    run(keys::ENTER + "cbr_info.mp3" + keys::ENTER + keys::ENTER + keys::ENTER);
    EXPECT_EQ(value_at(snapshots.back(), 30, 14), "44.1kHz");
    // A name with a trailing blank names another file, which does not exist.
    snapshots.clear();
    run("cbr_info.mp3 " + keys::ENTER + keys::ENTER + keys::ENTER);
    EXPECT_NE(snapshots.back().text.find("Unable To Find File!"), std::string::npos);
}

// A name wider than the 58 columns of the field scrolls in it and is taken whole.
TEST_F(MpegDialog, ANameWiderThanTheFieldScrollsAndIsTakenWhole) {
    std::string long_name = std::string(69, 'a') + "b";
    run(long_name + keys::ENTER + keys::ENTER + keys::ENTER);
    const Snapshot& confirm = snapshots[snapshots.size() - 2];
    EXPECT_EQ(cells_from(row_of(confirm, 13), 12).substr(0, 59),
              "<" + std::string(55, 'a') + "b  ");
    EXPECT_NE(snapshots.back().text.find("Unable To Find File!"), std::string::npos);
}

}  // namespace

// The field counts columns: wide characters scroll whole, never cut at its edge, and the box's
// frame stays in its column.
TEST_F(MpegDialog, AFieldOfWideCharactersScrollsByWholeCharacters) {
    std::string wide;
    for (int i = 0; i < 30; ++i)
        wide += "\xE6\xBC\xA2";  // 漢
    run(wide + keys::ENTER + keys::ENTER + keys::ENTER);
    const Snapshot& confirm = snapshots[snapshots.size() - 2];
    EXPECT_EQ(snapshot_text_at(confirm.text, 12, 13, 60),
              "<" + wide.substr(0, 28 * 3) + "  \u2502");
    EXPECT_EQ(snapshot_text_at(confirm.text, 10, 13, 1), "\u2502");
    EXPECT_NE(snapshots.back().text.find("Unable To Find File!"), std::string::npos);
}
