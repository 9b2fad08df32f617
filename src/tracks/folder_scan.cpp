#include "tracks/folder_scan.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "cache/file_cache.h"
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
#include "tracks/path_pattern.h"
#include "tracks/track_list.h"

namespace {

constexpr int PATH_WIDTH = 40;

// How often a scan draws the screen and looks for ESC: often enough that the count on the
// status line visibly rises and ESC stops the scan at once, seldom enough to cost nothing.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(20);

struct ScanRun {
    FolderScanCounts counts;
    // The folder being listed, as the scan reached it, ending in "/"; level_ends[d] is its
    // length at depth d (0 the folder named).
    std::string folder;
    std::vector<size_t> level_ends;
    size_t root_length = 0;  // level_ends[0], for the helpers: the vector grows as the walk goes
    std::chrono::steady_clock::time_point next_look{};
    bool stopped = false;
    FileReadAhead* files_ahead = nullptr;  // with tags on: the files are read on its helpers
    std::string path;  // the path of the name in hand, when the format or a caller wants it
    CacheScan* cache_scan = nullptr;  // and their rows of the file cache used and kept
    std::string cache_key;            // the key of the file taken back last
    const FolderScanExtras* extras = nullptr;
    std::string_view top;  // the folder as the user named it
};

// The path of `name` in the folder `depth` levels below the top on the walk's way down, as
// the scan reached it; the top itself for no name at depth 0.
std::string path_in_scan(const ScanRun& run, size_t depth, std::string_view name) {
    if (depth == 0 && name.empty()) return std::string(run.top);
    return run.folder.substr(0, run.level_ends[depth]).append(name);
}

void start_folder_path(ScanRun& run, std::string_view path) {
    run.folder.assign(path);
    if (run.folder.empty() || run.folder.back() != '/') run.folder += '/';
    run.level_ends.assign(1, run.folder.size());
    run.root_length = run.folder.size();
}

void enter_folder(std::string_view name, int depth, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    run.level_ends.resize(static_cast<size_t>(depth));
    run.folder.resize(run.level_ends.back());
    run.folder.append(name);
    run.folder += '/';
    run.level_ends.push_back(run.folder.size());
}

// The pair a file's name gives under the format, or under a path pattern the pair its path
// below the folder named gives.
bool pair_by_name(const ScanRun& run, std::string_view name, std::string_view path,
                  TrackPair& pair) {
    if (app.search_format.pattern.empty()) return split_name(name, pair);
    return match_path_pattern(app.search_format, path.substr(run.root_length), pair.title,
                              pair.artist);
}

// A file gives its pair by its tags where they hold both a title and an artist, else by its
// name under the format; `media` is what was read of it, when anybody watches the files.
void take_file(ScanRun& run, std::string_view name, TrackPair tags, const MediaFile* media,
               std::string_view path) {
    ++run.counts.names;
    TrackPair pair;
    if (!tags.title.empty() && !tags.artist.empty()) {
        pair = tags;
        ++run.counts.by_tags;
    } else if (!pair_by_name(run, name, path, pair)) {
        ++run.counts.unmatched;
        if (run.extras && run.extras->on_unmatched)
            run.extras->on_unmatched(std::string(path), run.extras->context);
        return;
    }
    add_track(pair.title, pair.artist);
    if (scan_file_hook.on_file)
        scan_file_hook.on_file(ScannedFile{path, pair.title, pair.artist, media},
                               scan_file_hook.context);
}

// The path of the name in hand where the format or a caller wants it, else nothing.
std::string_view path_if_wanted(ScanRun& run, std::string_view name) {
    if (!scan_file_hook.on_file && app.search_format.pattern.empty() &&
        !(run.extras && run.extras->on_unmatched))
        return {};
    run.path.assign(run.folder).append(name);
    return run.path;
}

// The listing hands its own bytes over: no copy is made of a name until the list keeps it.
void add_name_if_it_fits(std::string_view name, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (run.files_ahead) {
        read_file_ahead(*run.files_ahead, run.folder, name);
    } else {
        take_file(run, name, {}, nullptr, path_if_wanted(run, name));
    }
}

// The path the file cache knows a file of the scan by: the key of the folder scanned, then
// the file's path below it.
void cache_key_of(const CacheScan& scan, std::string_view below, std::string& key) {
    key.assign(scan.prefix);
    key.append(below);
}

// A helper's reading with the file cache: the row where it counts, else the file itself. Only
// a file with a row is looked at with fstatat: the read takes the stamp of the others.
void read_through_cache(int folder_fd, ListedFile& file, unsigned parts, void* context) {
    const auto& run = *static_cast<const ScanRun*>(context);
    thread_local std::string key;
    cache_key_of(*run.cache_scan, std::string_view(file.path).substr(run.root_length), key);
    const char* name = file.path.c_str() + file.name_start;
    CacheScan& scan = *run.cache_scan;
    LoadedRow* row = cache_scan_row(scan, key);
    file.cache_row = row;
    // A folder that could not be opened (-1) fails fstatat and openat alike, with EBADF.
    bool counts = row && (file.stamped ? cache_row_counts(*row, file.stamp, parts)
                                       : cache_row_counts_now(*row, folder_fd, name, parts));
    if (counts) {
        cache_scan_serve(scan, *row, file.media);
        file.from_cache = true;
        file.served = true;
        return;
    }
    read_media_file(folder_fd, name, parts, file.media);
    if (row) cache_lend_loaded_parts(scan.rows, row, parts, file.media);
}

// The file's record goes to the list first and, when it was read, to the cache's rows after.
void take_file_read(ListedFile& file, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    std::string_view path = file.path;
    // The list wants only the tags; whoever watches the files gets the whole record.
    if (file.from_cache && !file.served)
        cache_scan_serve(*run.cache_scan, *file.cache_row, file.media, !scan_file_hook.on_file);
    take_file(run, path.substr(file.name_start),
              TrackPair{file.media.tags.title, file.media.tags.artist}, &file.media, path);
    if (run.cache_scan) {
        if (!file.from_cache)
            cache_key_of(*run.cache_scan, path.substr(run.root_length), run.cache_key);
        cache_scan_note(*run.cache_scan, file.cache_row, file.from_cache, run.cache_key,
                        file.media);
    }
}

// A folder helper's note on a file whose stamp it took: its row, or NO_ROW, and where the row
// counts under that stamp its record in `bytes`, so the scan's thread touches neither the
// rows nor their index for it; none where the helper could not tell (the scan's thread then
// looks the file up).
char NO_ROW = 0;

void* note_row(std::string_view folder_below, std::string_view name, const FileStamp& stamp,
               std::string& bytes, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    CacheScan& scan = *run.cache_scan;
    thread_local std::string key;
    cache_key_of(scan, folder_below, key);
    key.append(name);
    // While the rows load, the folder's rows asked of the database answer; a row that does
    // not count is left to the loaded rows, which lend its other parts.
    if (!cache_scan_loaded(scan)) {
        int answer = cache_scan_ask_row(scan, key, stamp, run.files_ahead->parts, bytes);
        return answer == ROW_UNKNOWN ? nullptr : &NO_ROW;
    }
    LoadedRow* row = cache_scan_row(scan, key);
    if (!row) return &NO_ROW;
    cache_scan_take_row(scan, *row, stamp, run.files_ahead->parts, bytes);
    return row;
}

// Before a folder's stamps are taken: while the rows load, the folder helper asks the
// database for the folder's rows itself, so no file waits for the load.
void ask_rows_of_folder(std::string_view folder_below, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    CacheScan& scan = *run.cache_scan;
    if (cache_scan_loaded(scan)) return;
    thread_local std::string prefix;
    cache_key_of(scan, folder_below, prefix);
    cache_scan_ask_folder(scan, prefix);
}

// The file served by the record of its row. The list wants only the tags; whoever watches
// the files gets the whole record.
void serve_by_record(ListedFile& file, std::string_view record) {
    cache_serve_record(record, file.stamp, !scan_file_hook.on_file, file.media);
    file.from_cache = true;
    file.served = true;
}

void settle_by_row(const ScanRun& run, ListedFile& file, LoadedRow* row) {
    file.cache_row = row;
    if (row && cache_row_counts(*row, file.stamp, run.files_ahead->parts)) file.from_cache = true;
}

// A file no helper noted (listed before the cache was open), while the rows load: the rows
// of its folder asked of the database, a folder at a time as the batches hold them.
void settle_by_asking(const ScanRun& run, ListedFile& file) {
    thread_local std::string key;
    thread_local std::string record;
    CacheScan& scan = *run.cache_scan;
    cache_key_of(scan, std::string_view(file.path).substr(run.root_length), key);
    cache_scan_ask_folder(
        scan, std::string_view(key).substr(0, key.size() - file.path.size() + file.name_start));
    record.clear();
    if (cache_scan_ask_row(scan, key, file.stamp, run.files_ahead->parts, record) == ROW_SERVED)
        serve_by_record(file, record);
}

// On the scan's thread: a file whose row counts under the stamp the listing found needs no
// helper. The files no helper noted are asked of the database while the rows load, and looked
// up together once they are loaded.
void settle_by_stamp(ListedFile* files, size_t count, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    thread_local std::vector<std::string> keys;
    thread_local std::vector<std::string_view> paths;
    thread_local std::vector<ListedFile*> looked_up;
    thread_local std::vector<LoadedRow*> found;
    size_t asked = 0;
    looked_up.clear();
    for (size_t i = 0; i < count; ++i) {
        ListedFile& file = files[i];
        if (!file.stamped || file.settle_tried || file.from_cache) continue;
        if (!file.note_bytes.empty()) {
            serve_by_record(file, file.note_bytes);
        } else if (file.note == &NO_ROW) {
            file.cache_row = nullptr;
        } else if (file.note) {
            settle_by_row(run, file, static_cast<LoadedRow*>(file.note));
        } else if (!cache_scan_loaded(*run.cache_scan)) {
            settle_by_asking(run, file);
        } else {
            if (keys.size() <= asked) keys.emplace_back();
            cache_key_of(*run.cache_scan, std::string_view(file.path).substr(run.root_length),
                         keys[asked++]);
            looked_up.push_back(&file);
        }
    }
    if (asked == 0) return;
    paths.assign(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(asked));
    found.resize(asked);
    if (!cache_scan_rows_of(*run.cache_scan, paths.data(), asked, found.data())) return;
    for (size_t i = 0; i < asked; ++i)
        settle_by_row(run, *looked_up[i], found[i]);
}

// A listed file with the stamp the listing found (may be null).
void add_stamped_name(std::string_view name, const ListedStamp* stamp, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (!run.files_ahead) {
        add_name_if_it_fits(name, context);
        return;
    }
    // A file a folder helper found served by its row is taken from the record it kept, with
    // nothing of it built, while no file before it is still out.
    TrackPair tags;
    if (stamp && !scan_file_hook.on_file &&
        cache_served_tags(stamp->note_bytes, tags.title, tags.artist) &&
        read_file_ahead_idle(*run.files_ahead)) {
        take_file(run, name, tags, nullptr, path_if_wanted(run, name));
        return;
    }
    read_file_ahead(*run.files_ahead, run.folder, name, stamp);
}

// Stamps are taken only while the cache may have rows to compare them with: a first scan
// takes each file's stamp from its read.
bool stamps_wanted(void* context) {
    return cache_scan_may_have_rows(*static_cast<ScanRun*>(context)->cache_scan);
}

// Opens the file cache for a scan that reads files, unless it is turned off or has failed
// this run already; returns the reader that puts it in front of the files.
FileReader start_cache_scan(ScanRun& run, CacheScan& scan, std::string_view path,
                            bool with_subfolders) {
    if (!app.cache.use || app.cache.failed) return FileReader{};
    run.cache_scan = &scan;
    cache_scan_start(scan, app.cache.file, path, with_subfolders);
    return FileReader{read_through_cache, &run,
                      [](void* context) {
                          return cache_scan_usable(*static_cast<ScanRun*>(context)->cache_scan);
                      },
                      settle_by_stamp};
}

// Keeps what the scan read and tells the first fault of the run, in the log and to `counts`.
void end_cache_scan(ScanRun& run, FolderScanCounts* counts) {
    if (!run.cache_scan) return;
    cache_scan_end(*run.cache_scan, !run.stopped);
    const FileCache& cache = run.cache_scan->cache;
    if (cache.fault.empty() || app.cache.failed) return;
    app.cache.failed = true;
    log_message("File Cache Not Used: " + cache.fault_reason);
    if (counts) counts->cache_fault = cache.fault;
}

void list_files_of(int folder_fd, void* context) {
    auto& run = *static_cast<ScanRun*>(context);
    if (run.files_ahead) read_files_of_folder(*run.files_ahead, folder_fd);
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
    start_folder_path(run, path);
    run.extras = extras;
    run.top = path;
    int tracks_before = app.track_count;
    FileReadAhead files_ahead;
    CacheScan cache_scan;
    FolderWalkCallbacks callbacks{add_name_if_it_fits, enter_folder, &run, keep_scanning};
    callbacks.on_unreadable = count_unreadable;
    callbacks.on_link_not_followed = count_link_not_followed;
    callbacks.follow_links = extras && extras->follow_links;
    callbacks.all_formats = app.all_formats != 0;
    if (app.read_tags) {
        reserve_walk_descriptors(fd, read_ahead_threads,
                                 file_read_ahead_descriptors(2 * read_ahead_threads));
        FileReader reader = start_cache_scan(run, cache_scan, path, walk != walk_folder);
        // Files outnumber folders, and on a share each waits on round trips of its own: twice
        // the folder helpers read them.
        start_file_read_ahead(files_ahead, 2 * read_ahead_threads, MEDIA_TAGS, reader,
                              FileDelivery{take_file_read, &run});
        run.files_ahead = &files_ahead;
        callbacks.on_listing = list_files_of;
        if (run.cache_scan) {
            callbacks.on_stamped_name = add_stamped_name;
            callbacks.stamps_wanted = stamps_wanted;
            callbacks.note_stamp = note_row;
            callbacks.note_folder = ask_rows_of_folder;
        }
    }
    walk(fd, callbacks);
    if (run.files_ahead) finish_file_read_ahead(files_ahead);
    end_cache_scan(run, counts);
    close(fd);
    if (counts) {
        counts->names += run.counts.names;
        counts->unmatched += run.counts.unmatched;
        counts->by_tags += run.counts.by_tags;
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
ScanFileHook scan_file_hook;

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
    set_path_field(path, PATH_WIDTH, COMPLETE_FOLDERS);
    set_attr(ATTR_DIALOG);
    draw_box(PATH_BOX);
    print_at(12, 10, "Enter Path (example: / ) :");
    print_at(54, 12, "(TAB Completes)");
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
    log_count(counts.unmatched, " Name Did Not Match The Format",
              " Names Did Not Match The Format");
    log_count(counts.unreadable, " Folder Could Not Be Read", " Folders Could Not Be Read");
    log_count(counts.links_not_followed, " Linked Folder Not Followed",
              " Linked Folders Not Followed");
}
