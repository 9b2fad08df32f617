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
    std::chrono::steady_clock::time_point next_look{};
    bool stopped = false;
    const FolderScanExtras* extras = nullptr;
    std::string_view top;              // the folder as the user named it
    std::vector<std::string> folders;  // the way down to the folder entered last
};

// The path of `name` in the folder `depth` levels below the top on the walk's way down.
std::string path_in_scan(const ScanRun& run, size_t depth, std::string_view name) {
    std::string path(run.top);
    auto add = [&path](std::string_view part) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    };
    for (size_t level = 0; level < depth; ++level)
        add(run.folders[level]);
    if (!name.empty()) add(name);
    return path;
}

// The listing hands its own bytes over: no copy is made of a name until the list keeps it.
void add_name_if_it_fits(std::string_view name, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (name_matches_format(name)) {
        split_and_add_name(name);
    } else {
        ++run.counts.unmatched;
        if (run.extras && run.extras->on_unmatched)
            run.extras->on_unmatched(path_in_scan(run, run.folders.size(), name),
                                     run.extras->context);
    }
    ++run.counts.names;
}

void enter_scan_folder(std::string_view name, int depth, void* context) {
    auto& folders = static_cast<ScanRun*>(context)->folders;
    folders.resize(static_cast<size_t>(depth - 1));
    folders.emplace_back(name);
}

void count_unreadable(std::string_view name, int depth, int error, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    ++run.counts.unreadable;
    if (run.extras && run.extras->on_unreadable) {
        size_t above = depth > 0 ? static_cast<size_t>(depth - 1) : 0;
        run.extras->on_unreadable(path_in_scan(run, above, name), error, run.extras->context);
    }
}

void count_link_not_followed(std::string_view, int, void* context) {
    ++static_cast<ScanRun*>(context)->counts.links_not_followed;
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
              FolderScanCounts* counts, const FolderScanExtras* extras) {
    int fd = open_folder_for_listing(path);
    if (fd < 0) return SCAN_NOT_FOUND;
    ScanRun run;
    run.extras = extras;
    run.top = path;
    int tracks_before = app.track_count;
    FolderWalkCallbacks callbacks{add_name_if_it_fits, enter_scan_folder, &run, keep_scanning};
    callbacks.on_unreadable = count_unreadable;
    callbacks.on_link_not_followed = count_link_not_followed;
    callbacks.follow_links = extras && extras->follow_links;
    walk(fd, callbacks);
    close(fd);
    if (counts) {
        counts->names += run.counts.names;
        counts->unmatched += run.counts.unmatched;
        counts->added += app.track_count - tracks_before;
        counts->unreadable += run.counts.unreadable;
        counts->links_not_followed += run.counts.links_not_followed;
    }
    return run.stopped ? SCAN_STOPPED : SCAN_DONE;
}

void log_count(long long count, const char* one, const char* many) {
    if (count > 0) log_message(std::to_string(count) + (count == 1 ? one : many));
}

constexpr Box PATH_BOX{SHORT_BOX, 8, 17, "Enter Path To Search"};

}  // namespace

int scan_folder(std::string_view path) {
    return scan_with(path, walk_folder, nullptr, nullptr);
}

int read_ahead_threads = READ_AHEAD_THREADS;

int scan_folder_tree(std::string_view path) {
    return scan_with(path, walk_tree, nullptr, nullptr);
}

int add_folder_to_list(std::string_view path, bool with_subfolders, FolderScanCounts* counts,
                       const FolderScanExtras* extras) {
    int result = scan_with(path, with_subfolders ? walk_tree : walk_folder, counts, extras);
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
    log_count(counts.unmatched, " Name Did Not Match The Format",
              " Names Did Not Match The Format");
    log_count(counts.unreadable, " Folder Could Not Be Read", " Folders Could Not Be Read");
    log_count(counts.links_not_followed, " Linked Folder Not Followed",
              " Linked Folders Not Followed");
}
