// Every command of the main screen (F1 to F7, each with all its dialogs) on arbitrary key
// streams, one after another on the screen grid, in a work folder that holds a small music
// tree, a list file and an MP3 file. The input is a series of commands separated by FF FF:
// the first byte of each picks the command, the rest are its keys ("/" taken out, so no
// typed path leaves the work folder). After each command: the track list is sorted, free of
// duplicates and counted right; the cursor is on the grid; the working folder is the one
// before; the header, the frame and the legend are as the main screen draws them, the status
// line shows the count, and the log area shows the log.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "checks.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/message_log.h"
#include "melodex.h"

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string dat_record(const std::string& title, const std::string& artist) {
    std::string out;
    for (const std::string* text : {&title, &artist}) {
        out += static_cast<char>(text->size() & 0xFF);
        out += static_cast<char>(text->size() >> 8);
        out += *text;
    }
    return out;
}

void make_fixtures(const std::string& folder) {
    empty_folder(folder);
    const std::string music = folder + "/music";
    mkdir(music.c_str(), 0755);
    mkdir((music + "/sub").c_str(), 0755);
    mkdir((music + "/.hidden").c_str(), 0755);
    for (const char* name :
         {"Morning Rain - The Lanterns.mp3", "The_Band - Song_One.mp3", "The Band - Song One.mp3",
          "(Title)Artist.mp3", "(A)-B.mp3", "UPPER - CASE.MP3", "a - b.mp3 - c.mp3", " - .mp3",
          "sub/Deep - Down.mp3", "sub/morning rain - the lanterns.mp3", ".hidden/x - y.mp3"})
        write_file(music + "/" + name, "");
    write_file(folder + "/list.dat", std::string("\3\0\0\0", 4) + dat_record("Song", "Band") +
                                         dat_record("", "") + dat_record("a_b", "A B"));
    write_file(folder + "/broken.dat", std::string("\5\0\0\0", 4) + dat_record("x", "y") + "\7");
    std::string frame("\xFF\xFB\x90\x64", 4);
    write_file(folder + "/song.mp3", "ID3" + std::string(7, '\0') + frame + std::string(413, '\0') +
                                         frame + std::string(413, '\0'));
}

// The rows a closed dialog must leave as the main screen draws them: the header (rows 1-3),
// rows 5 and 6 (the frame's top), the frame's sides and bottom, and the legend (rows 19-25).
void check_main_screen(const GridCopy& fresh) {
    check_unchanged_outside_areas(fresh, {{1, 4, SCREEN_COLUMNS, 4}, {5, 7, 77, 17}},
                                  "a closed dialog");
    // Inside the frame the log must show what it holds: a repaint changes nothing.
    GridCopy shown = copy_grid();
    redraw_log();
    check_unchanged(shown, "a dialog that did not repaint the log");
    // The status line: the count from column 25, nothing left over after it.
    std::string count = std::to_string(app.track_count);
    const Screen& screen = console_screen();
    std::string row4;
    for (int column = 1; column <= 50; ++column)
        row4 += static_cast<char>(
            screen.cells[3][column - 1].ch < 0x80 ? screen.cells[3][column - 1].ch : '?');
    std::string want = "  Total Tracks In List: " + count;
    want.resize(50, ' ');
    if (row4 != want) fuzz_fault("the status line reads \"" + row4 + "\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = enter_work_folder();
    make_fixtures(folder);
    start_fuzz_run();
    GridCopy fresh = copy_grid();

    FuzzReader input{data, size};
    while (!input.done()) {
        std::string_view segment = input.until(std::string_view("\xFF\xFF", 2));
        if (segment.empty()) continue;
        auto command = static_cast<Command>(1 + static_cast<unsigned char>(segment[0]) % 7);
        console_set_script(keys_without_slash(segment.substr(1)));
        dispatch_command(command);
        check_cursor();
        check_track_list();
        char where[PATH_MAX];
        if (!getcwd(where, sizeof where) || folder != where)
            fuzz_fault("command " + std::to_string(command) + " left the working folder at " +
                       (getcwd(where, sizeof where) ? where : "?"));
        check_main_screen(fresh);
    }
    return 0;
}
