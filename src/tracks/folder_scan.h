// The folder scan and the Add-To-List dialog.
#pragma once

#include <string>
#include <string_view>

struct MediaFile;

// Asks for a folder and whether to search its sub-folders, scans it into the list and logs
// the outcome. The working folder is never changed.
void run_add_to_list_dialog();

// What a scan gives: the folder could not be entered; it was scanned, whatever it held; ESC
// stopped the scan (the tracks found so far stay in the list).
enum ScanResult : int { SCAN_NOT_FOUND = 0, SCAN_DONE = 1, SCAN_STOPPED = 2 };

// Hands every "*.mp3" name of the folder `path` (relative to the working folder, or
// absolute) that fits the search format (a path pattern: whose path below `path` fits it)
// to the list: `scan_folder` in that folder alone,
// `scan_folder_tree` in it and, depth first, in every sub-folder it may enter (reading
// folders ahead on helper threads). Between folders each draws the screen now and then and
// looks for ESC, which stops it. Each returns a ScanResult.
int scan_folder(std::string_view path);
int scan_folder_tree(std::string_view path);

// The number of helper threads `scan_folder_tree` reads folders ahead with (0: none); the
// benchmark and the tests set it.
extern int read_ahead_threads;

// What one or more scans met: the "*.mp3" names listed, those the format did not take, the
// tracks they added, the folders that could not be read and the links to folders not
// followed.
struct FolderScanCounts {
    long long names = 0;
    long long unmatched = 0;
    long long added = 0;    // tracks new to the list, before any underscore conversion
    long long by_tags = 0;  // names whose file gave its pair by its tags
    long long unreadable = 0;
    long long links_not_followed = 0;
    std::string cache_fault;  // why the file cache was not used (the run's first fault)
};

// What the command line asks of a scan beyond what F1 does: to follow symbolic links, and to
// be told the path of each folder that could not be read (with errno) and of each name that
// did not match. Each callback may be left empty.
struct FolderScanExtras {
    bool follow_links = false;
    void (*on_unreadable)(const std::string& path, int error, void* context) = nullptr;
    void (*on_unmatched)(const std::string& path, void* context) = nullptr;
    void* context = nullptr;
};

// One file a scan took into the list, with the pair it gave, for a caller that wants every
// file and not only the list (melodex dups).
struct ScannedFile {
    std::string_view path;  // as the scan reached it: the folder named, then the names below
    std::string_view title;
    std::string_view artist;
    const MediaFile* media;  // what was read of the file, or null when nothing was
};
// Set while a scan is to hand each file it takes on, in the scan's order, from the calling
// thread; left empty, a scan builds no paths.
struct ScanFileHook {
    void (*on_file)(const ScannedFile& file, void* context) = nullptr;
    void* context = nullptr;
};
extern ScanFileHook scan_file_hook;

// What F1 does with a confirmed folder: scans it (with its sub-folders when asked) into the
// list, then converts underscores when the format dialog asked for it and packs the list.
// Returns a ScanResult: SCAN_NOT_FOUND when the folder could not be entered (errno says why;
// the list is as it was). `counts`, when given, adds up what the scan met.
int add_folder_to_list(std::string_view path, bool with_subfolders,
                       FolderScanCounts* counts = nullptr,
                       const FolderScanExtras* extras = nullptr);
