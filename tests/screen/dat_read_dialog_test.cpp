// F6: reading a .dat file back into the list, through the sort dialog when the list is empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "output/dat_file.h"
#include "support/screen_fixture.h"
#include "tracks/track_list.h"
#include "unit/output_files.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs list_pairs() {
    Pairs pairs;
    for (const TrackNode* node = app.track_head; node; node = node->next)
        pairs.emplace_back(node->title, node->artist);
    return pairs;
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string script;
    for (std::string_view part : parts)
        script += part;
    return script;
}

bool logged(const std::string& text) {
    for (const std::string& row : app.message_log.rows)
        if (row == text) return true;
    return false;
}

// The keys for reading `name` (".dat" is added), then `after` (the sort dialog's answer, the
// message box's ENTER ...).
std::string read_keys(const std::string& name, const std::string& after = "") {
    return joined({name, keys::ENTER, keys::ENTER, after});
}

std::string sort_answer(char key) {
    return joined({std::string(1, key), keys::ENTER});
}

// Builds the list of `pairs` under `method`, writes it into `path`.dat and returns it in its
// order; then starts a fresh run.
Pairs save_list(const Pairs& pairs, SortMethod method, const std::string& path) {
    start_fresh_screen();
    app.sort_method = method;
    for (const auto& [title, artist] : pairs)
        add_track(title, artist);
    Pairs written = list_pairs();
    EXPECT_EQ(write_dat_file(path + ".dat"), 1);
    start_fresh_screen();
    return written;
}

const Pairs MIXED = {{"", "Untitled Artist"},
                     {"Caf\xC3\xA9 & Bar", "Bj\xC3\xB6rk"},
                     {std::string(200, 't'), std::string(200, 'a')},
                     {"Zebra", ""},
                     {"apple", "Zed"},
                     {"Apple", "Abba"}};

TEST(ReadDatDialog, BoxWhileTheNameIsRead) {
    start_fresh_screen();
    script_keys(keys::ESC);
    capture_screen_before_value(0);
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(compare_golden("screens/dat_read_box.txt", captured_screen()), "");
    EXPECT_FALSE(cursor_visible());
}

// Under either method, a list read into an empty run under the same method is the list that
// was written, in the same order.
TEST(ReadDatDialog, RoundTripUnderBothMethods) {
    for (SortMethod method : {SORT_BY_TITLE, SORT_BY_ARTIST}) {
        SCOPED_TRACE(method);
        ScratchFolder folder;
        const Pairs written = save_list(MIXED, method, folder.file("list"));
        script_keys(
            read_keys(folder.file("list"), sort_answer(method == SORT_BY_ARTIST ? 'a' : 't')));
        run_read_dat_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(list_pairs(), written);
        EXPECT_EQ(app.track_count, 6);
        EXPECT_EQ(app.sort_method, method);
        EXPECT_TRUE(logged("Binary .DAT file opened"));
    }
}

TEST(ReadDatDialog, ReadingIntoAnEmptyListTakesTheMethodChosenThen) {
    ScratchFolder folder;
    save_list({{"Alpha", "Zed"}, {"Beta", "Young"}, {"Gamma", "Xavier"}}, SORT_BY_ARTIST,
              folder.file("by-artist"));
    app.sort_method = SORT_BY_ARTIST;  // chosen earlier; the reader asks again
    app.sort_chosen = 1;
    script_keys(read_keys(folder.file("by-artist"), sort_answer('t')));
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.sort_method, SORT_BY_TITLE);
    EXPECT_EQ(list_pairs(), (Pairs{{"Alpha", "Zed"}, {"Beta", "Young"}, {"Gamma", "Xavier"}}));
}

TEST(ReadDatDialog, EscapeInTheSortDialogStillReads) {
    ScratchFolder folder;
    save_list({{"B", "1"}, {"A", "2"}}, SORT_BY_TITLE, folder.file("list"));
    script_keys(read_keys(folder.file("list"), keys::ESC));
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.sort_chosen, 0);
    EXPECT_EQ(list_pairs(), (Pairs{{"A", "2"}, {"B", "1"}}));
}

// Once the list holds tracks no sort dialog opens (the script has no keys for one): a second
// read adds nothing, and a read into another list adds only the pairs it lacks.
TEST(ReadDatDialog, ReadingAgainAddsNothingAndMergingOpensNoSortDialog) {
    ScratchFolder folder;
    save_list({{"Song", "Band"}, {"Other", "Group"}}, SORT_BY_TITLE, folder.file("list"));
    add_track("SONG", "band");
    add_track("Middle", "Act");
    script_keys(read_keys(folder.file("list")));
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(list_pairs(), (Pairs{{"Middle", "Act"}, {"Other", "Group"}, {"SONG", "band"}}));
    script_keys(read_keys(folder.file("list")));
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.track_count, 3);
    EXPECT_EQ(app.message_log.rows[LOG_ROWS - 1], "Binary .DAT file opened");
    EXPECT_EQ(text_at(3, 4, 23), "Total Tracks In List: 3");
}

TEST(ReadDatDialog, ACountOfZeroStillAsksForTheMethodAndAddsNothing) {
    ScratchFolder folder;
    write_file(folder.file("empty.dat"), std::string("\0\0\0\0", 4));
    start_fresh_screen();
    script_keys(read_keys(folder.file("empty"), sort_answer('a')));
    run_read_dat_dialog();
    EXPECT_EQ(script_underflows(), 0);
    EXPECT_EQ(app.sort_method, SORT_BY_ARTIST);
    EXPECT_EQ(app.track_head, nullptr);
}

// A damaged file keeps the complete records before the damage and then says so.
TEST(ReadDatDialog, DamagedFilesKeepTheCompleteRecordsAndSaySo) {
    const std::string one = std::string("\x03\x00", 2) + "One" + std::string("\x01\x00", 2) + "1";
    const std::string two = std::string("\x03\x00", 2) + "Two" + std::string("\x01\x00", 2) + "2";
    const std::string count_two = std::string("\x02\x00\x00\x00", 4);
    const struct {
        const char* what;
        std::string bytes;
        int tracks_kept;
    } cases[] = {
        {"empty file", "", 0},
        {"two bytes", count_two.substr(0, 2), 0},
        {"cut inside a text", count_two + one + two.substr(0, 4), 1},
        {"negative length", count_two + one + std::string("\xFF\xFF", 2), 1},
        {"count far above the records", std::string("\xFF\xFF\xFF\x7F", 4) + one + two, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        write_file(folder.file("bad.dat"), c.bytes);
        start_fresh_screen();
        std::string script = read_keys(folder.file("bad"), sort_answer('t') + keys::ENTER);
        script_keys(script);
        capture_screen_before_value(script.size() - 1);
        run_read_dat_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.track_count, c.tracks_kept);
        EXPECT_EQ(snapshot_text_at(captured_screen(), 15, 12, 31),
                  "**ERROR** .DAT File Is Damaged!");
    }
}

TEST(ReadDatDialog, AMissingFileShowsTheErrorAndChangesNothing) {
    ScratchFolder folder;
    start_fresh_screen();
    // A folder of that name is no list file either.
    std::filesystem::create_directory(folder.file("folder.dat"));
    for (const std::string& name : {folder.file("missing"), folder.file("folder")}) {
        std::string script = read_keys(name, keys::ENTER);
        script_keys(script);
        capture_screen_before_value(script.size() - 1);
        run_read_dat_dialog();
        EXPECT_EQ(script_underflows(), 0);  // no sort dialog
        EXPECT_EQ(snapshot_text_at(captured_screen(), 15, 12, 43),
                  "**ERROR** Can Not Find Specified .DAT file!");
        EXPECT_FALSE(logged("Binary .DAT file opened"));
        EXPECT_EQ(app.track_head, nullptr);
    }
}

TEST(ReadDatDialog, EscapeInTheFieldOrAtTheBarReadsNothing) {
    ScratchFolder folder;
    save_list({{"Song", "Band"}}, SORT_BY_TITLE, folder.file("list"));
    for (const std::string& script :
         {keys::ESC, joined({folder.file("list"), keys::ENTER, keys::ESC})}) {
        start_fresh_screen();
        script_keys(script);
        run_read_dat_dialog();
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(app.track_head, nullptr);
        EXPECT_EQ(compare_golden("screens/main_screen_closed.txt", screen_snapshot()), "");
        EXPECT_FALSE(cursor_visible());
    }
}

}  // namespace
