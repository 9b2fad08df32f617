// Lists the "*.mp3" names of a folder, or of a folder and every sub-folder it may enter,
// depth first. The walk works on open folder descriptors: it never changes the working
// folder, handles trees deeper than any path limit and keeps only a few folders open at once.
#pragma once

#include <sys/types.h>

#include <string_view>

// What the walk reports. `on_name` gets every listed name, in the order the folder gives
// them; `on_folder` (may be left empty) every sub-folder entered, with its own name and its
// depth below the top folder (1 for a child of the top). `keep_going` (may be left empty) is
// asked before each sub-folder and now and then within a long folder, so the caller can show
// its progress and read the keyboard; when it answers false the walk stops there.
struct FolderWalkCallbacks {
    void (*on_name)(std::string_view name, void* context) = nullptr;
    void (*on_folder)(std::string_view name, int depth, void* context) = nullptr;
    void* context = nullptr;
    bool (*keep_going)(void* context) = nullptr;
    bool all_formats = false;  // every audio format's names, not only "*.mp3"
};

// The "*.mp3" listing: names that end in ".mp3" in any letter case, ".mp3" alone included.
bool is_mp3_listing_name(std::string_view name);
// The listing of a scan: the "*.mp3" names, or with `all_formats` every name that ends in an
// audio format's ending (".flac", ".ogg" ... in any letter case).
bool is_listing_name(std::string_view name, bool all_formats);

// The rules of the tree walk, for every walk of a tree. A listed entry may be a sub-folder to
// enter unless its name begins with "." (hidden) or its type says it is no folder (a
// symbolic link included).
bool may_be_subfolder(const char* name, unsigned char type);

// A folder's identity, by which a walk knows the folders it is inside already.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
};

// Whether two identities are those of one folder.
bool same_folder(const FolderId& a, const FolderId& b);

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
// Reports one listed entry, of the listing's type `type` (DT_UNKNOWN where not known);
// false when the walk is to stop.
bool report_entry(NameReport& report, std::string_view name, unsigned char type = 0);

// Opens the entry `name` of the folder `parent_fd` when a walk may enter it: a folder (not a
// symbolic link) whose owner has write permission. Returns its descriptor and sets `id`, or
// returns -1.
int open_subfolder_to_enter(int parent_fd, const char* name, FolderId& id);

// Opens the folder `path` (relative to the working folder, or absolute) for listing; returns
// its descriptor, or -1 when it cannot be entered.
int open_folder_for_listing(std::string_view path);

// Lists the folder of `folder_fd` alone. Returns false when `keep_going` stopped it.
bool walk_folder(int folder_fd, const FolderWalkCallbacks& callbacks);

// Lists the folder of `folder_fd`, then each sub-folder it may enter, completely, in listing
// order. A sub-folder is entered unless its name begins with "." (hidden), its owner has no
// write permission (read-only) or it is a symbolic link; a folder that vanishes or refuses to
// open is skipped. The caller keeps `folder_fd`; the walk closes everything it opened.
// Returns false when `keep_going` stopped it.
bool walk_folder_tree(int folder_fd, const FolderWalkCallbacks& callbacks);
