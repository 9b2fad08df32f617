// What the fuzz targets check after each step, and the few things they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/screen.h"

// Ends the run with a message; libFuzzer keeps the input that got here as a crash.
[[noreturn]] void fuzz_fault(const std::string& what);

// The cursor is on the 80x25 grid.
void check_cursor();
// The track list is sorted, free of duplicates and as long as track_count says.
void check_track_list();

struct GridCopy {
    ScreenCell cells[SCREEN_ROWS][SCREEN_COLUMNS];
};
GridCopy copy_grid();
struct GridArea {
    int first_column, first_row, last_column, last_row;
};
// Every cell outside the areas is as it was in `before` (a blank only by its background).
void check_unchanged_outside_areas(const GridCopy& before, std::initializer_list<GridArea> areas,
                                   const char* who);
// Every cell outside the rectangle (a blank only by its background colour) (columns
// first_column..last_column of rows first_row..last_row) is as it was in `before`.
void check_unchanged_outside(const GridCopy& before, int first_column, int first_row,
                             int last_column, int last_row, const char* who);
// Every cell is as it was in `before`.
void check_unchanged(const GridCopy& before, const char* who);

// A fresh run: empty state, an empty key script, the main screen and the welcome lines.
void start_fuzz_run();

// A fresh folder under $TMPDIR, made on first use and entered (it becomes the working folder).
// It lies three levels below the folder made, so a name typed without "/" reaches at most
// folders the target made itself.
const std::string& enter_work_folder();
// Removes everything below `path`, keeping `path` itself.
void empty_folder(const std::string& path);

// Reads the fuzz input front to back.
struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte(uint8_t fallback = 0) { return pos < size ? data[pos++] : fallback; }
    // The bytes up to the next `separator` (or the end); the separator is passed over.
    std::string_view until(std::string_view separator);
    std::string_view rest() {
        std::string_view out(reinterpret_cast<const char*>(data) + pos, size - pos);
        pos = size;
        return out;
    }
    bool done() const { return pos >= size; }
};

// Key values as typed: '/' is taken out, so that no typed path leaves the work folder.
std::string keys_without_slash(std::string_view values);
