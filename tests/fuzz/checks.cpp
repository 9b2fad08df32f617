/*
 * Checks the program's screen and track list for broken rules during fuzzing, and prepares the
 * state and folders a run works in. A caller takes copy_grid() before the code under test draws,
 * then hands that copy to one of the check_unchanged functions, which all end in the same
 * cell-by-cell comparison with the live screen. A broken rule ends the process through
 * fuzz_fault(), so the checks return nothing and a caller that gets control back has passed.
 */
#include "checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/main_screen.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "melodex.h"
#include "support/track_list_check.h"

void fuzz_fault(const std::string& what) {
    std::fprintf(stderr, "melodex fuzz check failed: %s\n", what.c_str());
    // SIGABRT is what makes a fuzzer record the current input as a crash.
    std::abort();
}

void check_cursor() {
    const Screen& screen = console_screen();
    if (screen.cursor_column < 1 || screen.cursor_column > SCREEN_COLUMNS ||
        screen.cursor_row < 1 || screen.cursor_row > SCREEN_ROWS)
        fuzz_fault("cursor off the grid at (" + std::to_string(screen.cursor_column) + "," +
                   std::to_string(screen.cursor_row) + ")");
}

void check_track_list() {
    std::string fault = track_list_fault();
    if (!fault.empty()) fuzz_fault("track list: " + fault);
}

// Returned by value, so later drawing on the live grid leaves the copy as it was.
GridCopy copy_grid() {
    GridCopy copy;
    std::memcpy(copy.cells, console_screen().cells, sizeof copy.cells);
    return copy;
}

// Area bounds are 1-based and inclusive, and areas may overlap.
void check_unchanged_outside_areas(const GridCopy& before, std::initializer_list<GridArea> areas,
                                   const char* who) {
    const Screen& screen = console_screen();
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            bool inside = false;
            for (const GridArea& area : areas)
                inside = inside || (row >= area.first_row && row <= area.last_row &&
                                    column >= area.first_column && column <= area.last_column);
            if (inside) continue;
            const ScreenCell& now = screen.cells[row - 1][column - 1];
            const ScreenCell& then = before.cells[row - 1][column - 1];
            // A blank shows only its background colour.
            uint8_t shown = now.ch == U' ' ? 0xF0 : 0xFF;
            // With equal characters one mask serves both cells: blanks with attributes 0x17 and
            // 0x1F both give 0x10 and match, while the same two under a letter differ.
            if (now.ch != then.ch || (now.attr & shown) != (then.attr & shown))
                fuzz_fault(std::string(who) + " wrote outside its area at (" +
                           std::to_string(column) + "," + std::to_string(row) + ")");
        }
    }
}

void check_unchanged_outside(const GridCopy& before, int first_column, int first_row,
                             int last_column, int last_row, const char* who) {
    check_unchanged_outside_areas(before, {{first_column, first_row, last_column, last_row}}, who);
}

void check_unchanged(const GridCopy& before, const char* who) {
    // Rows 0 to -1 hold no cell, so nothing is exempt and the whole grid is compared.
    check_unchanged_outside(before, 0, 0, -1, -1, who);
}

const std::string& enter_work_folder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/melodex-fuzz-XXXXXX";
        // mkdtemp() replaces the X's in place, so `pattern` names the real folder from here on.
        if (!mkdtemp(pattern.data())) fuzz_fault("cannot make a work folder");
        std::string inner = pattern + "/a/b/c";
        std::filesystem::create_directories(inner);
        if (chdir(inner.c_str()) != 0) fuzz_fault("cannot enter the work folder");
        return inner;
    }();
    // The folder is made once per process, but entered again on every call, in case a run has
    // changed the working folder.
    if (chdir(folder.c_str()) != 0) fuzz_fault("cannot enter the work folder");
    return folder;
}

void empty_folder(const std::string& path) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        // Folders a scan test made unreadable or unwritable must still go.
        chmod(entry.path().c_str(), 0700);
        std::filesystem::remove_all(entry.path(), error);
    }
}

// Returns a view into the input, not a copy. With "ab|cd" left and separator "|", it gives "ab"
// and moves pos by 3, to "cd"; without a separator it takes all that is left.
std::string_view FuzzReader::until(std::string_view separator) {
    std::string_view all(reinterpret_cast<const char*>(data) + pos, size - pos);
    size_t end = all.find(separator);
    if (end == std::string_view::npos) {
        pos = size;
        return all;
    }
    pos += end + separator.size();
    return all.substr(0, end);
}

std::string keys_without_slash(std::string_view values) {
    std::string keys(values);
    for (char& ch : keys)
        if (ch == '/') ch = '_';
    return keys;
}

void start_fuzz_run() {
    reset_app_state();
    console_set_script("");
    start_main_screen();
}
