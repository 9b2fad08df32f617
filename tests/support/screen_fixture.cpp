/*
 * Connects the tests to the in-memory console: it feeds scripted keys, keeps copies of the screen
 * at chosen moments and compares results with golden files. script_keys() installs fixture_hook(),
 * which looks at the number of values read so far and saves a snapshot string, the whole grid, or
 * both. The read-back functions then take their text from the live grid, from the grid kept at the
 * script's end or from a snapshot string. The state behind this is shared by the whole test
 * program, so a test begins with start_fresh_screen().
 */
#include "support/screen_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/main_screen.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/utf8.h"
#include "melodex.h"

std::string keys::F(int number) {
    return function_key_values(number);
}

namespace {

// Meaningful only while capture_armed is true; index 0 is a valid request, so it cannot stand for
// "none".
size_t capture_index = 0;
bool capture_armed = false;
std::string captured;
size_t script_length = 0;
Screen screen_at_script_end;

// The one reading of a grid that every read-back below goes through: the grid now, the one
// kept when the script ran out, or a snapshot string made from one.
std::string cells_text(const Screen& screen, int column, int row, int width) {
    // Mind the order: column comes first here, row first in screen_cells_text().
    return screen_cells_text(screen, row, column, width);
}

std::string cells_attrs(const Screen& screen, int row) {
    std::string out;
    // Rows count from 1 in these helpers and from 0 in the grid.
    for (const ScreenCell& cell : screen.cells[row - 1])
        out += attr_letter(cell.attr);
    return out;
}

// Runs before every scripted read: keeps the snapshot a test asked for, and the screen as it
// stood when the script first ran out.
void fixture_hook(size_t values_read) {
    if (capture_armed && values_read == capture_index) captured = screen_snapshot();
    // When the count of values read equals the script's length, the next read finds the script
    // empty, so this is the screen the dialog shows while it waits.
    if (values_read == script_length) screen_at_script_end = console_screen();
}

}  // namespace

void start_fresh_screen() {
    // Drops a capture left by an earlier test, which could otherwise fire in this one.
    capture_armed = false;
    captured.clear();
    reset_app_state();
    console_set_script("");
    start_main_screen();
}

void script_keys(std::string_view values) {
    console_set_script(values);
    script_length = values.size();
    // Until the hook replaces it, the kept screen is the one before the run, not one from an
    // earlier script.
    screen_at_script_end = console_screen();
    console_set_script_hook(fixture_hook);
}
int script_underflows() {
    return console_script_underflows();
}

std::string row_text(int row) {
    return cells_text(console_screen(), 1, row, SCREEN_COLUMNS);
}
std::string row_attrs(int row) {
    return cells_attrs(console_screen(), row);
}

std::string screen_text() {
    std::string out;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        out += row_text(row) + "\n";
    return out;
}

std::string screen_attrs() {
    std::string out;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        out += row_attrs(row) + "\n";
    return out;
}

bool cursor_visible() {
    return console_screen().cursor_visible;
}
int cursor_column() {
    return console_screen().cursor_column;
}
int cursor_row() {
    return console_screen().cursor_row;
}

std::string screen_snapshot() {
    return screen_text() + screen_attrs();
}

void capture_screen_before_value(size_t index) {
    capture_index = index;
    capture_armed = true;
    captured.clear();
}

std::string captured_screen() {
    return captured;
}

std::string snapshot_text(const std::string& snapshot) {
    // Half the line ends belong to attribute rows: 50 in a full snapshot give 25 text rows. An
    // empty snapshot gives 0 rows and an empty result.
    size_t rows = static_cast<size_t>(std::count(snapshot.begin(), snapshot.end(), '\n')) / 2;
    size_t end = 0;
    for (size_t row = 0; row < rows; ++row)
        end = snapshot.find('\n', end) + 1;
    return snapshot.substr(0, end);
}

std::string snapshot_text_at(const std::string& snapshot, int column, int row, int width) {
    size_t start = 0;
    // Stops at the end of the snapshot, so a capture that never happened reads as empty text.
    for (int r = 1; r < row && start < snapshot.size(); ++r)
        start = snapshot.find('\n', start) + 1;
    std::string_view line = std::string_view(snapshot).substr(start);
    line = line.substr(0, line.find('\n'));
    // Cuts by cells, not bytes, because a box glyph takes one column but three bytes of UTF-8. For
    // column 15 the first 14 cells go.
    line.remove_prefix(cut_to_cells(line, column - 1).size());
    return std::string(cut_to_cells(line, width));
}

std::string text_at(int column, int row, int width) {
    return cells_text(console_screen(), column, row, width);
}

std::string script_end_text_at(int column, int row, int width) {
    return cells_text(screen_at_script_end, column, row, width);
}

std::string script_end_row_attrs(int row) {
    return cells_attrs(screen_at_script_end, row);
}

int script_end_cursor_column() {
    return screen_at_script_end.cursor_column;
}
bool script_end_cursor_visible() {
    return screen_at_script_end.cursor_visible;
}

std::string test_data_path(const std::string& name) {
    return std::string(MELODEX_TEST_DATA) + "/" + name;
}

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// A file that cannot be opened reads as an empty string, which is why compare_golden() tests for
// the file first.
std::string golden(const std::string& name) {
    std::ifstream in(test_data_path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string compare_golden(const std::string& name, const std::string& actual) {
    const std::string path = test_data_path(name);
    const char* update = std::getenv("MELODEX_UPDATE_GOLDEN");
    // Writing replaces the golden file and reports agreement, so a run in this mode checks nothing
    // against it.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return {};
    }
    if (!std::ifstream(path))
        return "golden file missing: " + path + " (run with MELODEX_UPDATE_GOLDEN=1)";
    const std::string expected = golden(name);
    // The decision is made on the whole bytes. Texts that differ only in a final line end split
    // into the same lines, yet still fail, with just the heading as the message.
    if (expected == actual) return {};
    std::vector<std::string> want = split_lines(expected), got = split_lines(actual);
    std::ostringstream diff;
    diff << "differs from " << path << ":\n";
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
        std::string w = i < want.size() ? want[i] : "<none>";
        std::string g = i < got.size() ? got[i] : "<none>";
        if (w != g) diff << "line " << i + 1 << "\n  want |" << w << "|\n  got  |" << g << "|\n";
    }
    return diff.str();
}
