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
#include "media/media_read.h"
#include "melodex.h"
#include "tracks/file_read_ahead.h"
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
    FileReadAhead* files_ahead = nullptr;  // with tags on: the files are read on its helpers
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

// A file gives its pair by its tags where they hold both a title and an artist, else by its
// name under the format; `media` is null when nothing was read of it.
void take_file(ScanRun& run, std::string_view name, const MediaFile* media, std::string_view path) {
    ++run.counts.names;
    TrackPair pair;
    if (media && !media->tags.title.empty() && !media->tags.artist.empty()) {
        pair = TrackPair{media->tags.title, media->tags.artist};
        ++run.counts.by_tags;
    } else if (!split_name(name, pair)) {
        ++run.counts.unmatched;
        return;
    }
    add_track(pair.title, pair.artist);
    if (scan_file_hook.on_file)
        scan_file_hook.on_file(ScannedFile{path, pair.title, pair.artist, media},
                               scan_file_hook.context);
}

// The listing hands its own bytes over: no copy is made of a name until the list keeps it.
void add_name_if_it_fits(std::string_view name, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (run.files_ahead) {
        read_file_ahead(*run.files_ahead, run.folder, name);
    } else if (scan_file_hook.on_file) {
        take_file(run, name, nullptr, run.folder + std::string(name));
    } else {
        take_file(run, name, nullptr, {});
    }
}

void take_file_read(FileJob& job, void* context) {
    std::string_view path = job.path;
    take_file(*static_cast<ScanRun*>(context), path.substr(job.name_start), &job.media, path);
}

void list_files_of(int folder_fd, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (run.files_ahead) read_files_of_folder(*run.files_ahead, folder_fd);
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
    FileReadAhead files_ahead;
    FolderWalkCallbacks callbacks{add_name_if_it_fits, enter_folder, &run, keep_scanning};
    if (app.read_tags) {
        start_file_read_ahead(files_ahead, read_ahead_threads, MEDIA_TAGS,
                              FileDelivery{take_file_read, &run});
        run.files_ahead = &files_ahead;
        callbacks.on_listing = list_files_of;
    }
    walk(fd, callbacks);
    if (run.files_ahead) finish_file_read_ahead(files_ahead);
    close(fd);
    if (counts) {
        counts->names += run.counts.names;
        counts->unmatched += run.counts.unmatched;
        counts->by_tags += run.counts.by_tags;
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

    bool confirmed = confirm_bar(16);
    close_box(PATH_BOX);
    if (!confirmed) return;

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
