#include "tracks/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// At most this many folders of the walk are open at once (the top one included); deeper
// ones close their shallowest ancestor and reopen it through ".." on the way back up.
constexpr size_t OPEN_FOLDER_LIMIT = 32;

struct WalkFrame {
    std::string name;  // the folder's name in its parent; empty for the top folder
    dev_t device;
    ino_t inode;
    int fd;  // -1 while closed to keep the number of open folders bounded
    std::vector<std::string> subfolders;  // still to be entered, in listing order
    size_t next_subfolder = 0;
};

struct Lister {
    const FolderWalkCallbacks& callbacks;
    unsigned entries_since_asked = 0;
    bool stopped = false;
};

bool ask_to_go_on(Lister& lister) {
    lister.entries_since_asked = 0;
    if (lister.callbacks.keep_going && !lister.callbacks.keep_going(lister.callbacks.context))
        lister.stopped = true;
    return !lister.stopped;
}

// Reads the whole folder in one pass: each "*.mp3" name goes to the callback as it comes,
// and when `subfolders` is given, the entries that may be folders to enter are kept there.
// A folder that cannot be read, or that was taken away, simply lists nothing. The listing
// goes through a copy of the descriptor, so the walk keeps `fd` for the folder's children.
void list_folder(Lister& lister, int fd, std::vector<std::string>* subfolders) {
    int listing_fd = dup(fd);
    if (listing_fd < 0) return;
    DIR* folder = fdopendir(listing_fd);
    if (!folder) {
        close(listing_fd);
        return;
    }
    while (const struct dirent64* entry = readdir64(folder)) {
        std::string_view name(entry->d_name);
        if (is_mp3_listing_name(name)) lister.callbacks.on_name(name, lister.callbacks.context);
        if (subfolders && may_be_subfolder(entry->d_name, entry->d_type))
            subfolders->emplace_back(name);
        if (++lister.entries_since_asked >= ASK_EVERY_ENTRIES && !ask_to_go_on(lister)) break;
    }
    closedir(folder);
}

bool same_folder(const struct stat& info, const WalkFrame& frame) {
    return info.st_dev == frame.device && info.st_ino == frame.inode;
}

// Opens a folder one step from `parent_fd` and checks that it is the folder the walk
// recorded there; -1 when it is gone or is some other folder now.
int reopen_checked(int parent_fd, const char* name, const WalkFrame& frame, int flags) {
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !same_folder(info, frame)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reopens the closed folder frames[index] (index >= 1): through ".." of its open child when
// there is one, else by walking down again from the top folder, step by step by name. Each
// step must land in the folder recorded for it, so a folder moved away meanwhile is not
// mistaken for another. Returns -1 when the way back is lost.
int reopen_frame(const std::vector<WalkFrame>& frames, size_t index, int child_fd) {
    if (child_fd >= 0) {
        int fd = reopen_checked(child_fd, "..", frames[index], 0);
        if (fd >= 0) return fd;
    }
    int fd = frames[0].fd;
    for (size_t step = 1; step <= index; ++step) {
        int next = reopen_checked(fd, frames[step].name.c_str(), frames[step], O_NOFOLLOW);
        if (fd != frames[0].fd) close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

// Opens a sub-folder for the walk, or returns -1 when it is not to be entered: not a folder
// (any more), a symbolic link, read-only, or one of the folders the walk is inside already
// (a folder mounted into its own tree).
int open_subfolder(int parent_fd, const std::string& name, const std::vector<WalkFrame>& frames,
                   FolderId& id) {
    int fd = open_subfolder_to_enter(parent_fd, name.c_str(), id);
    for (size_t i = 0; fd >= 0 && i < frames.size(); ++i) {
        if (id.device == frames[i].device && id.inode == frames[i].inode) {
            close(fd);
            fd = -1;
        }
    }
    return fd;
}

}  // namespace

bool may_be_subfolder(const char* name, unsigned char type) {
    // A symbolic link is never entered; a type the file system does not report is settled
    // when the entry is opened.
    return name[0] != '.' && (type == DT_DIR || type == DT_UNKNOWN);
}

int open_subfolder_to_enter(int parent_fd, const char* name, FolderId& id) {
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // The attributes the lookup brought will do: asking the file system again would cost a
    // round trip on a network share.
    struct statx info;
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MODE | STATX_INO, &info) != 0 ||
        (info.stx_mode & S_IWUSR) == 0) {
        close(fd);
        return -1;
    }
    id = FolderId{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    return fd;
}

bool is_mp3_listing_name(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view end = name.substr(name.size() - 4);
    return end[0] == '.' && (end[1] | 0x20) == 'm' && (end[2] | 0x20) == 'p' && end[3] == '3';
}

int open_folder_for_listing(std::string_view path) {
    std::string text(path);
    return open(text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool walk_folder(int folder_fd, const FolderWalkCallbacks& callbacks) {
    Lister lister{callbacks};
    list_folder(lister, folder_fd, nullptr);
    return !lister.stopped;
}

bool walk_folder_tree(int folder_fd, const FolderWalkCallbacks& callbacks) {
    struct stat info;
    if (fstat(folder_fd, &info) != 0) return true;
    Lister lister{callbacks};
    std::vector<WalkFrame> frames;
    frames.push_back(WalkFrame{{}, info.st_dev, info.st_ino, folder_fd, {}, 0});
    list_folder(lister, folder_fd, &frames.back().subfolders);

    // frames[1] up to frames[first_open] are closed; the top and the deeper ones are open.
    size_t first_open = 1;
    size_t open_count = 1;
    while (!frames.empty() && !lister.stopped) {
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

        if (!ask_to_go_on(lister)) break;
        std::string name = std::move(frame.subfolders[frame.next_subfolder++]);
        FolderId id;
        int fd = open_subfolder(frame.fd, name, frames, id);
        if (fd < 0) continue;
        if (frame.next_subfolder == frame.subfolders.size()) {
            frame.subfolders.clear();  // nothing left to enter here: free the names early
            frame.subfolders.shrink_to_fit();
            frame.next_subfolder = 0;
        }
        frames.push_back(WalkFrame{std::move(name), id.device, id.inode, fd, {}, 0});
        ++open_count;
        if (open_count > OPEN_FOLDER_LIMIT && first_open < frames.size() - 1) {
            close(frames[first_open].fd);
            frames[first_open].fd = -1;
            ++first_open;
            --open_count;
        }
        const WalkFrame& entered = frames.back();
        if (callbacks.on_folder)
            callbacks.on_folder(entered.name, static_cast<int>(frames.size() - 1),
                                callbacks.context);
        list_folder(lister, entered.fd, &frames.back().subfolders);
    }
    for (size_t i = 1; i < frames.size(); ++i)  // left open when the walk was stopped
        if (frames[i].fd >= 0) close(frames[i].fd);
    return !lister.stopped;
}
