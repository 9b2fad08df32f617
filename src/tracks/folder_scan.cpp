#include "tracks/folder_scan.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/dialog_blocks.h"
#include "console/home_folder.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "console/screen_flush.h"
#include "melodex.h"
#include "tracks/folder_read_ahead.h"
#include "tracks/folder_walk.h"
#include "tracks/name_split.h"
#include "tracks/track_list.h"

namespace {

constexpr int PATH_CAPACITY = 40;

// How often a scan draws the screen and looks for ESC: often enough that the count on the
// status line visibly rises and ESC stops the scan at once, seldom enough to cost nothing.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(20);

struct ScanRun {
    FolderScanCounts counts;
    // The folder being listed, as the scan reached it, ending in "/"; level_ends[d] is its
    // length at depth d (0 the folder named).
    std::string folder;
    std::vector<size_t> level_ends;
    std::chrono::steady_clock::time_point next_look{};
    bool stopped = false;
};

void start_folder_path(ScanRun& run, std::string_view path) {
    run.folder.assign(path);
    if (run.folder.empty() || run.folder.back() != '/') run.folder += '/';
    run.level_ends.assign(1, run.folder.size());
}

void enter_folder(std::string_view name, int depth, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    run.level_ends.resize(static_cast<size_t>(depth));
    run.folder.resize(run.level_ends.back());
    run.folder.append(name);
    run.folder += '/';
    run.level_ends.push_back(run.folder.size());
}

// The listing hands its own bytes over: no copy is made of a name until the list keeps it.
void add_name_if_it_fits(std::string_view name, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    ++run.counts.names;
    TrackPair pair;
    if (!split_name(name, pair)) {
        ++run.counts.unmatched;
        return;
    }
    add_track(pair.title, pair.artist);
    if (scan_file_hook.on_file) {
        std::string path = run.folder + std::string(name);
        scan_file_hook.on_file(ScannedFile{path, pair.title, pair.artist, nullptr},
                               scan_file_hook.context);
    }
}

bool keep_scanning(void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    auto now = std::chrono::steady_clock::now();
    if (now < run.next_look) return true;
    run.next_look = now + LOOK_INTERVAL;
    console_flush_if_due();
    if (console_take_escape()) run.stopped = true;
    return !run.stopped;
}

bool walk_tree(int fd, const FolderWalkCallbacks& callbacks) {
    return walk_folder_tree_ahead(fd, callbacks, read_ahead_threads);
}

int scan_with(std::string_view path, bool (*walk)(int, const FolderWalkCallbacks&),
              FolderScanCounts* counts) {
    int fd = open_folder_for_listing(path);
    if (fd < 0) return SCAN_NOT_FOUND;
    ScanRun run;
    start_folder_path(run, path);
    int tracks_before = app.track_count;
    walk(fd, FolderWalkCallbacks{add_name_if_it_fits, enter_folder, &run, keep_scanning,
                                 app.all_formats != 0});
    close(fd);
    if (counts) {
        counts->names += run.counts.names;
        counts->unmatched += run.counts.unmatched;
        counts->added += app.track_count - tracks_before;
    }
    return run.stopped ? SCAN_STOPPED : SCAN_DONE;
}

constexpr Box PATH_BOX{SHORT_BOX, 8, 17, "Enter Path To Search"};

}  // namespace

int scan_folder(std::string_view path) {
    return scan_with(path, walk_folder, nullptr);
}

int read_ahead_threads = READ_AHEAD_THREADS;
ScanFileHook scan_file_hook;

int scan_folder_tree(std::string_view path) {
    return scan_with(path, walk_tree, nullptr);
}

int add_folder_to_list(std::string_view path, bool with_subfolders, FolderScanCounts* counts) {
    int result = scan_with(path, with_subfolders ? walk_tree : walk_folder, counts);
    if (result == SCAN_NOT_FOUND) return result;
    if (app.convert_underscores) convert_list_underscores();
    pack_track_list();
    return result;
}

void run_add_to_list_dialog() {
    LineBuffer path;
    path.capacity = PATH_CAPACITY;
    set_attr(ATTR_DIALOG);
    draw_box(PATH_BOX);
    print_at(12, 10, "Enter Path (example: / ) :");
    print_at(54, 12, "(40 Chars Max)");
    if (!required_field(12, 12, path)) {
        close_box(PATH_BOX);
        return;
    }

    hide_cursor();
    set_attr(ATTR_DIALOG);
    print_at(12, 14, "Should Melodex Search Subdirectories As Well? (Y/N):");
    int answer = ask_key(65, 14, "yYnN");
    if (!answer) {
        close_box(PATH_BOX);
        return;
    }

    set_attr(ATTR_DIALOG);
    print_at(12, 15, "Should Melodex List Other Audio Formats, Too? (Y/N):");
    int formats = ask_key(65, 15, "yYnN");
    if (!formats) {
        close_box(PATH_BOX);
        return;
    }

    bool confirmed = confirm_bar(16);
    close_box(PATH_BOX);
    if (!confirmed) return;
    app.all_formats = formats == 'y' || formats == 'Y';

    std::string folder = expand_home_folder(std::string_view(path.text, path.result));
    if (folder.back() != '/') folder += '/';
    FolderScanCounts counts;
    int result = add_folder_to_list(folder, answer == 'y' || answer == 'Y', &counts);
    if (result == SCAN_NOT_FOUND) {
        message_box("** ERROR **  Path Not Found!!");
    } else if (result == SCAN_STOPPED) {
        log_message("Search Stopped: " + std::to_string(counts.added) + " Tracks Added");
    } else {
        log_message("Directory Processed Successfully!");
    }
}
