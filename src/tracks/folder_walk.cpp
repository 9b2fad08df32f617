#include "tracks/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "media/audio_endings.h"

namespace {

// At most this many folders of the walk are open at once (the top one included); deeper
// ones close their shallowest ancestor and reopen it through ".." on the way back up.
constexpr size_t OPEN_FOLDER_LIMIT = 32;

// Within a long folder a walk asks `keep_going` every so many entries, so a long run of names
// that fit nothing still keeps the terminal alive.
constexpr unsigned ASK_EVERY_ENTRIES = 256;

struct Subfolder {
    std::string name;
    unsigned char type;  // as listed
};

struct WalkFrame {
    std::string name;  // the folder's name in its parent; empty for the top folder
    FolderId id;
    int fd;  // -1 while closed to keep the number of open folders bounded
    std::vector<Subfolder> subfolders;  // still to be entered, in listing order
    size_t next_subfolder = 0;
};

// Reads the whole folder in one pass: each "*.mp3" name goes to the callback as it comes,
// and when `subfolders` is given, the entries that may be folders to enter are kept there.
// A folder that cannot be read, or not to its end, is told as the folder `name` at `depth`.
// The listing goes through a copy of the descriptor, so the walk keeps `fd` for the
// folder's children.
void list_folder(NameReport& report, int fd, std::vector<Subfolder>* subfolders,
                 std::string_view name, int depth) {
    const FolderWalkCallbacks& callbacks = report.callbacks;
    if (callbacks.on_listing) callbacks.on_listing(fd, callbacks.context);
    int listing_fd = dup(fd);
    DIR* folder = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    if (!folder) {
        int error = errno;
        if (listing_fd >= 0) close(listing_fd);
        if (callbacks.on_unreadable) callbacks.on_unreadable(name, depth, error, callbacks.context);
        return;
    }
    for (;;) {
        errno = 0;
        const struct dirent64* entry = readdir64(folder);
        if (!entry) {
            int error = errno;
            if (error != 0 && callbacks.on_unreadable)
                callbacks.on_unreadable(name, depth, error, callbacks.context);
            break;
        }
        if (subfolders && may_be_subfolder(entry->d_name, entry->d_type))
            subfolders->push_back(Subfolder{entry->d_name, entry->d_type});
        if (!report_entry(report, entry->d_name, entry->d_type)) break;
    }
    closedir(folder);
}

// Reopens the closed folder frames[index] (index >= 1): through ".." of its open child when
// there is one, else by walking down again from the top folder, step by step by name. Each
// step must land in the folder recorded for it, so a folder moved away meanwhile is not
// mistaken for another. Returns -1 when the way back is lost.
int reopen_frame(const std::vector<WalkFrame>& frames, size_t index, int child_fd) {
    if (child_fd >= 0) {
        int fd = open_folder_checked(child_fd, "..", frames[index].id, 0);
        if (fd >= 0) return fd;
    }
    int fd = frames[0].fd;
    for (size_t step = 1; step <= index; ++step) {
        int next = open_folder_checked(fd, frames[step].name.c_str(), frames[step].id, O_NOFOLLOW);
        if (fd != frames[0].fd) close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

// Opens a sub-folder for the walk; `fd` is -1 when it is not to be entered: not a folder
// (any more), a symbolic link not followed, or a folder entered already: one the walk is
// inside (a folder mounted into its own tree) or, with links followed, any before.
SubfolderOpen open_subfolder(int parent_fd, const Subfolder& entry,
                             const std::vector<WalkFrame>& frames, bool follow_links,
                             EnteredFolders& entered) {
    SubfolderOpen opened =
        open_subfolder_to_enter(parent_fd, entry.name.c_str(), entry.type, follow_links);
    bool again = false;
    if (opened.fd >= 0 && follow_links) again = !enter_once(entered, opened.id);
    for (size_t i = 0; opened.fd >= 0 && !follow_links && i < frames.size(); ++i)
        again = again || same_folder(opened.id, frames[i].id);
    if (again) {
        close(opened.fd);
        opened.fd = -1;
    }
    return opened;
}

}  // namespace

bool ask_to_go_on(NameReport& report) {
    report.entries_since_asked = 0;
    if (report.callbacks.keep_going && !report.callbacks.keep_going(report.callbacks.context))
        report.stopped = true;
    return !report.stopped;
}

bool is_reported_name(const FolderWalkCallbacks& callbacks, std::string_view name,
                      unsigned char type) {
    // With every format listed, an entry the listing calls a folder is no file; the plain
    // "*.mp3" listing stays as it always was.
    bool folder = callbacks.all_formats && type == DT_DIR;
    return !folder && is_listing_name(name, callbacks.all_formats);
}

bool report_entry(NameReport& report, std::string_view name, unsigned char type,
                  const ListedStamp* stamp) {
    const FolderWalkCallbacks& callbacks = report.callbacks;
    if (is_reported_name(callbacks, name, type)) {
        if (callbacks.on_stamped_name) {
            callbacks.on_stamped_name(name, stamp, callbacks.context);
        } else {
            callbacks.on_name(name, callbacks.context);
        }
    }
    if (++report.entries_since_asked >= ASK_EVERY_ENTRIES) return ask_to_go_on(report);
    return !report.stopped;
}

bool same_folder(const FolderId& a, const FolderId& b) {
    return a.device == b.device && a.inode == b.inode;
}

int open_folder_checked(int parent_fd, const char* name, const FolderId& id, int flags) {
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !same_folder(FolderId{info.st_dev, info.st_ino}, id)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool enter_once(EnteredFolders& entered, const FolderId& id) {
    return entered.emplace(id.device, id.inode).second;
}

bool may_be_subfolder(const char* name, unsigned char type) {
    // A type the file system does not report is settled when the entry is opened.
    return name[0] != '.' && (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN);
}

SubfolderOpen open_subfolder_to_enter(int parent_fd, const char* name, unsigned char type,
                                      bool follow_links) {
    SubfolderOpen opened;
    int no_follow = follow_links ? 0 : O_NOFOLLOW;
    if (type != DT_LNK || follow_links)
        opened.fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_follow);
    if (opened.fd < 0) {
        int error = type == DT_LNK && !follow_links ? ENOTDIR : errno;
        // A link not followed opens as no folder (ENOTDIR): what it points to tells whether
        // it is a linked folder. Whether an entry of no listed type is a link, its own
        // attributes tell.
        struct stat info;
        bool link = type == DT_LNK || (type == DT_UNKNOWN && error == ENOTDIR &&
                                       fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                       S_ISLNK(info.st_mode));
        if (error == ENOTDIR && link && !follow_links)
            opened.link_not_followed =
                fstatat(parent_fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        else if (error != ENOTDIR)
            opened.error = error;
        return opened;
    }
    // The attributes the lookup brought will do: asking the file system again would cost a
    // round trip on a network share.
    struct statx info;
    if (statx(opened.fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &info) != 0) {
        opened.error = errno;
        close(opened.fd);
        opened.fd = -1;
        return opened;
    }
    opened.id = FolderId{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    return opened;
}

void tell_not_entered(const FolderWalkCallbacks& callbacks, const SubfolderOpen& opened,
                      std::string_view name, int depth) {
    if (opened.error != 0 && callbacks.on_unreadable)
        callbacks.on_unreadable(name, depth, opened.error, callbacks.context);
    if (opened.link_not_followed && callbacks.on_link_not_followed)
        callbacks.on_link_not_followed(name, depth, callbacks.context);
}

bool is_mp3_listing_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'p' && end[3] == '3';
}

bool is_listing_name(std::string_view name, bool all_formats) {
    return all_formats ? audio_ending_length(name) != 0 : is_mp3_listing_name(name);
}

int open_folder_for_listing(std::string_view path) {
    std::string text(path);
    return open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool walk_folder(int folder_fd, const FolderWalkCallbacks& callbacks) {
    NameReport report{callbacks};
    list_folder(report, folder_fd, nullptr, {}, 0);
    return !report.stopped;
}

bool walk_folder_tree(int folder_fd, const FolderWalkCallbacks& callbacks) {
    struct stat info;
    if (fstat(folder_fd, &info) != 0) return true;
    NameReport report{callbacks};
    std::vector<WalkFrame> frames;
    frames.push_back(WalkFrame{{}, FolderId{info.st_dev, info.st_ino}, folder_fd, {}, 0});
    EnteredFolders entered;
    if (callbacks.follow_links) enter_once(entered, frames[0].id);
    list_folder(report, folder_fd, &frames.back().subfolders, {}, 0);

    // frames[1] up to frames[first_open] are closed; the top and the deeper ones are open.
    size_t first_open = 1;
    size_t open_count = 1;
    while (!frames.empty() && !report.stopped) {
        size_t current = frames.size() - 1;
        WalkFrame& frame = frames[current];
        if (frame.next_subfolder == frame.subfolders.size()) {
            if (current == 0) break;  // the caller keeps the top folder's descriptor
            WalkFrame& parent = frames[current - 1];
            if (parent.fd < 0 && current - 1 > 0) {
                parent.fd = reopen_frame(frames, current - 1, frame.fd);
                first_open = current - 1;
                if (parent.fd >= 0) {
                    ++open_count;
                } else {
                    parent.next_subfolder = parent.subfolders.size();  // lost: skip the rest
                }
            }
            if (frame.fd >= 0) {
                close(frame.fd);
                --open_count;
            }
            frames.pop_back();
            continue;
        }

        if (!ask_to_go_on(report)) break;
        Subfolder entry = std::move(frame.subfolders[frame.next_subfolder++]);
        SubfolderOpen opened =
            open_subfolder(frame.fd, entry, frames, callbacks.follow_links, entered);
        if (opened.fd < 0) {
            tell_not_entered(callbacks, opened, entry.name, static_cast<int>(frames.size()));
            continue;
        }
        if (frame.next_subfolder == frame.subfolders.size()) {
            frame.subfolders.clear();  // nothing left to enter here: free the names early
            frame.subfolders.shrink_to_fit();
            frame.next_subfolder = 0;
        }
        frames.push_back(WalkFrame{std::move(entry.name), opened.id, opened.fd, {}, 0});
        ++open_count;
        if (open_count > OPEN_FOLDER_LIMIT && first_open < frames.size() - 1) {
            close(frames[first_open].fd);
            frames[first_open].fd = -1;
            ++first_open;
            --open_count;
        }
        WalkFrame& inside = frames.back();
        int depth = static_cast<int>(frames.size() - 1);
        if (callbacks.on_folder) callbacks.on_folder(inside.name, depth, callbacks.context);
        list_folder(report, inside.fd, &inside.subfolders, inside.name, depth);
    }
    for (size_t i = 1; i < frames.size(); ++i)  // left open when the walk was stopped
        if (frames[i].fd >= 0) close(frames[i].fd);
    return !report.stopped;
}
