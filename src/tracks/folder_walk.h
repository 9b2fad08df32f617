// Lists the "*.mp3" names of a folder, or of a folder and every sub-folder it may enter,
// depth first. The walk works on open folder descriptors: it never changes the working
// folder, handles trees deeper than any path limit and keeps only a few folders open at once.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "media/media_file.h"

// A listed file's stamp as the walk took it, and the note the caller's `note_stamp` made of
// it there: a pointer, and the bytes it kept for the file beside the folder's listing (valid
// while the name is reported).
struct ListedStamp {
    FileStamp stamp;
    void* note = nullptr;
    std::string_view note_bytes;
};

// What the walk reports. `on_name` gets every listed name, in the order the folder gives
// them; `on_folder` (may be left empty) every sub-folder entered, with its own name and its
// depth below the top folder (1 for a child of the top). `keep_going` (may be left empty) is
// asked before each sub-folder and now and then within a long folder, so the caller can show
// its progress and read the keyboard; when it answers false the walk stops there.
// `on_listing` (may be left empty) is told, before the names of each folder listed (the top
// one included), the folder's descriptor, open until the next call or the walk's end: a
// caller that opens the files by name duplicates it (-1: the folder's files cannot be opened).
// `on_unreadable` (may be left empty) gets each folder that could not be opened or listed
// whole, with its name, its depth (0 for the top folder) and errno, after the names it did
// list; `on_link_not_followed` each symbolic link to a folder that was not followed.
struct FolderWalkCallbacks {
    void (*on_name)(std::string_view name, void* context) = nullptr;
    void (*on_folder)(std::string_view name, int depth, void* context) = nullptr;
    void* context = nullptr;
    bool (*keep_going)(void* context) = nullptr;
    void (*on_listing)(int folder_fd, void* context) = nullptr;
    void (*on_unreadable)(std::string_view name, int depth, int error, void* context) = nullptr;
    void (*on_link_not_followed)(std::string_view name, int depth, void* context) = nullptr;
    // Symbolic links to folders are entered (no folder twice, by device and inode).
    bool follow_links = false;
    bool all_formats = false;  // every audio format's names, not only "*.mp3"
    // Set in place of `on_name`: every listed name with the stamp of its file (null where
    // none was taken). The walk with folders read ahead takes the stamps on its helpers while
    // they list, so a caller that only compares stamps opens and asks nothing itself.
    void (*on_stamped_name)(std::string_view name, const ListedStamp* stamp,
                            void* context) = nullptr;
    // Asked on the helpers before each folder's stamps are taken (null: always): a caller
    // with nothing to compare them with spares the file system the questions.
    bool (*stamps_wanted)(void* context) = nullptr;
    // Asked on the helpers for each stamp taken (may be left empty), with the path of the
    // file's folder below the top ("" for the top, else ending in "/"): what it gives, and
    // what it appends to `bytes` (the folder's notes), comes back with the name, so the
    // caller's comparisons and lookups run on many threads, not its own.
    void* (*note_stamp)(std::string_view folder_below, std::string_view name,
                        const FileStamp& stamp, std::string& bytes, void* context) = nullptr;
    // Asked on the helpers before the stamps of each folder are taken (may be left empty),
    // with the folder's path below the top as note_stamp gets it.
    void (*note_folder)(std::string_view folder_below, void* context) = nullptr;
};

// The "*.mp3" listing: names that end in ".mp3" in any letter case, ".mp3" alone included.
bool is_mp3_listing_name(std::string_view name);
// The listing of a scan: the "*.mp3" names, or with `all_formats` every name that ends in an
// audio format's ending (".flac", ".ogg" ... in any letter case).
bool is_listing_name(std::string_view name, bool all_formats);

// The rules of the tree walk, for every walk of a tree. A listed entry may be a sub-folder to
// enter (or a link to tell of, or to follow) unless its name begins with "." (hidden) or its
// type says it is neither a folder nor a symbolic link.
bool may_be_subfolder(const char* name, unsigned char type);

// A folder's identity, by which a walk knows the folders it is inside already.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether two identities are those of one folder.
bool same_folder(const FolderId& a, const FolderId& b);

// The folders a walk that follows links has entered, so it enters none twice.
using EnteredFolders = std::set<std::pair<dev_t, ino_t>>;
// Adds `id`; false when it was entered already.
bool enter_once(EnteredFolders& entered, const FolderId& id);

// Opens `name` in the folder `parent_fd` as a folder (`flags` added: O_NOFOLLOW, say) and
// checks that it is the folder `id`, so a folder moved away meanwhile is not mistaken for
// another; -1 when it is gone or is some other folder now.
int open_folder_checked(int parent_fd, const char* name, const FolderId& id, int flags);

// How every walk reports what it lists: each "*.mp3" name goes to `on_name`, and
// `keep_going` is asked before each sub-folder and every so many entries within a long
// folder, so a long run of names that fit nothing still keeps the terminal alive.
struct NameReport {
    const FolderWalkCallbacks& callbacks;
    unsigned entries_since_asked = 0;
    bool stopped = false;  // keep_going said no
};
// Asks `keep_going` now; false when the walk is to stop.
bool ask_to_go_on(NameReport& report);
// Whether the listed entry `name` of `type` is a name the walk reports.
bool is_reported_name(const FolderWalkCallbacks& callbacks, std::string_view name,
                      unsigned char type);
// Reports one listed entry, of the listing's type `type` (DT_UNKNOWN where not known), with
// its file's stamp where one was taken; false when the walk is to stop.
bool report_entry(NameReport& report, std::string_view name, unsigned char type = 0,
                  const ListedStamp* stamp = nullptr);

// What opening a listed entry as a sub-folder gave: `fd` (with `id`) to enter, or -1 and
// what to tell of it: `error` (errno) for a folder that could not be opened, a dangling link
// followed included, `link_not_followed` for a link to a folder; neither for a file.
struct SubfolderOpen {
    int fd = -1;
    FolderId id;
    int error = 0;
    bool link_not_followed = false;
};

// Opens the entry `name` (of listed `type`) of the folder `parent_fd` when a walk may enter
// it: a folder, or with `follow_links` a symbolic link to one.
SubfolderOpen open_subfolder_to_enter(int parent_fd, const char* name, unsigned char type,
                                      bool follow_links);

// Tells the callbacks what `opened` says of the entry `name` at `depth` that is not entered.
void tell_not_entered(const FolderWalkCallbacks& callbacks, const SubfolderOpen& opened,
                      std::string_view name, int depth);

// Opens the folder `path` (relative to the working folder, or absolute) for listing; returns
// its descriptor, or -1 when it cannot be entered.
int open_folder_for_listing(std::string_view path);

// Lists the folder of `folder_fd` alone. Returns false when `keep_going` stopped it.
bool walk_folder(int folder_fd, const FolderWalkCallbacks& callbacks);

// Lists the folder of `folder_fd`, then each sub-folder it may enter, completely, in listing
// order. A sub-folder is entered unless its name begins with "." (hidden) or it is a symbolic
// link (unless links are followed) or one of the folders the walk is in (with links
// followed: any folder entered before); a folder that vanishes or refuses to open or to be
// listed is told and skipped. The caller keeps `folder_fd`; the walk closes everything it
// opened. Returns false when `keep_going` stopped it.
bool walk_folder_tree(int folder_fd, const FolderWalkCallbacks& callbacks);
