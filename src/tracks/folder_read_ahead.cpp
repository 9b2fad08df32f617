// The walk keeps a tree of the folders it knows: those on its way down from the top, the
// sub-folders each of them lists, and below those the folders read ahead. A helper takes the
// first folder not yet read in the order the walk will enter them, opens it through its
// parent, reads its whole listing and publishes it with its sub-folders. The walk (the
// calling thread) takes each folder's listing when it gets there and reports it; everything
// the callbacks see comes from the calling thread.
//
// Folders are listed with getdents64 itself: readdir would first ask for the folder's
// attributes once more, a round trip on a network share (bench/README.md).
#include "tracks/folder_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t LISTING_CHUNK_BYTES = 64 * 1024;

// Folders read ahead (being read, or read and not yet reported) per helper: enough to keep
// every helper busy while the walk catches up, and the memory bounded by a few listings.
constexpr size_t FOLDERS_AHEAD_PER_THREAD = 8;

// Folders below the top kept open for their sub-folders still to be opened; past this many
// the shallowest is closed (its sub-folders come last) and opened again when needed.
constexpr size_t KEPT_OPEN_LIMIT = 16;

enum FolderState { WAITING, READING, READ, SKIPPED };

struct Folder {
    Folder* parent = nullptr;
    std::string name;
    int depth = 0;
    FolderId id;
    int fd = -1;        // open while sub-folders are still to be opened through it
    bool lost = false;  // closed and could not be found again: its sub-folders are skipped
    FolderState state = WAITING;
    std::string listing;  // the entries as getdents64 gave them, until the walk reports them
    std::vector<std::unique_ptr<Folder>> children;  // the entries that may be entered
    size_t unopened = 0;                            // children neither opened nor skipped yet
    size_t next_child = 0;                          // the walk's place among the children
};

struct ReadAhead {
    std::mutex mutex;
    std::condition_variable work;    // helpers wait here for folders to read
    std::condition_variable ready;   // the walk waits here for the folder it enters next
    std::vector<Folder*> path;       // the walk's way down, the top first
    std::vector<Folder*> kept_open;  // folders below the top whose descriptor is open
    size_t ahead = 0;
    size_t ahead_limit = 0;
    bool ending = false;
};

void read_listing(int fd, std::vector<char>& chunk, std::string& listing) {
    for (;;) {
        ssize_t filled = getdents64(fd, chunk.data(), chunk.size());
        if (filled <= 0) return;
        listing.append(chunk.data(), static_cast<size_t>(filled));
    }
}

template <typename Visit>
void for_each_entry(const std::string& listing, Visit visit) {
    for (size_t offset = 0; offset < listing.size();) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(listing.data() + offset);
        offset += entry->d_reclen;
        visit(*entry);
    }
}

std::vector<std::unique_ptr<Folder>> subfolders_of(Folder* folder) {
    std::vector<std::unique_ptr<Folder>> children;
    for_each_entry(folder->listing, [&](const struct dirent64& entry) {
        if (!may_be_subfolder(entry.d_name, entry.d_type)) return;
        auto child = std::make_unique<Folder>();
        child->parent = folder;
        child->name = entry.d_name;
        child->depth = folder->depth + 1;
        children.push_back(std::move(child));
    });
    return children;
}

bool inside_already(const Folder* parent, const FolderId& id) {
    for (const Folder* at = parent; at; at = at->parent)
        if (same_folder(at->id, id)) return true;
    return false;
}

// The first folder not yet read in the walk's order, within `subtree`: the folders read
// ahead already are looked into, the others end the search there.
Folder* first_waiting(Folder* subtree) {
    if (subtree->state == WAITING) return subtree;
    if (subtree->state == READ)
        for (const auto& child : subtree->children)
            if (Folder* found = first_waiting(child.get())) return found;
    return nullptr;
}

Folder* next_to_read(ReadAhead& shared) {
    if (shared.ahead >= shared.ahead_limit) return nullptr;
    for (size_t level = shared.path.size(); level-- > 0;) {
        Folder* at = shared.path[level];
        for (size_t i = at->next_child; i < at->children.size(); ++i)
            if (Folder* found = first_waiting(at->children[i].get())) return found;
    }
    return nullptr;
}

// Descriptors are closed after the lock is left.
void keep_open(ReadAhead& shared, Folder* folder, int fd, std::vector<int>& to_close) {
    folder->fd = fd;
    shared.kept_open.push_back(folder);
    if (shared.kept_open.size() <= KEPT_OPEN_LIMIT) return;
    size_t shallowest = 0;
    for (size_t i = 1; i < shared.kept_open.size(); ++i)
        if (shared.kept_open[i]->depth < shared.kept_open[shallowest]->depth) shallowest = i;
    to_close.push_back(shared.kept_open[shallowest]->fd);
    shared.kept_open[shallowest]->fd = -1;
    shared.kept_open.erase(shared.kept_open.begin() + static_cast<ptrdiff_t>(shallowest));
}

void stop_keeping(ReadAhead& shared, Folder* folder, std::vector<int>& to_close) {
    if (folder->fd < 0 || !folder->parent) return;  // the caller keeps the top's descriptor
    to_close.push_back(folder->fd);
    folder->fd = -1;
    for (size_t i = 0; i < shared.kept_open.size(); ++i) {
        if (shared.kept_open[i] == folder) {
            shared.kept_open.erase(shared.kept_open.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
}

// A folder that was closed is found again from its nearest open ancestor, step by step by
// name; each step must land in the folder recorded there.
struct WayDown {
    int from_fd = -1;
    std::vector<std::pair<std::string, FolderId>> steps;
};

WayDown way_down_to(Folder* folder) {
    WayDown way;
    std::vector<Folder*> closed;
    Folder* at = folder;
    for (; at->fd < 0; at = at->parent)
        closed.push_back(at);
    way.from_fd = dup(at->fd);
    for (size_t i = closed.size(); i-- > 0;)
        way.steps.emplace_back(closed[i]->name, closed[i]->id);
    return way;
}

int follow(WayDown& way) {
    int fd = way.from_fd;
    for (const auto& [name, id] : way.steps) {
        if (fd < 0) break;
        int next = open_folder_checked(fd, name.c_str(), id, O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    return fd;
}

void close_all(const std::vector<int>& fds) {
    for (int fd : fds)
        close(fd);
}

void read_ahead(ReadAhead& shared) {
    std::vector<char> chunk(LISTING_CHUNK_BYTES);
    std::vector<int> to_close;
    std::unique_lock lock(shared.mutex);
    for (;;) {
        Folder* folder = nullptr;
        shared.work.wait(lock, [&] { return shared.ending || (folder = next_to_read(shared)); });
        if (shared.ending) return;
        Folder* parent = folder->parent;
        folder->state = READING;
        ++shared.ahead;
        // Helpers wake one another only while there is work for one more, so on a local disk,
        // where a folder is read in microseconds, most of them sleep.
        if (next_to_read(shared)) shared.work.notify_one();

        int parent_fd = -1;
        WayDown way;
        bool reopen = false;
        if (parent->fd >= 0) {
            parent_fd = dup(parent->fd);
        } else if (!parent->lost) {
            way = way_down_to(parent);
            reopen = true;
        }
        lock.unlock();

        if (reopen) parent_fd = follow(way);
        FolderId id;
        int fd = parent_fd >= 0 ? open_subfolder_to_enter(parent_fd, folder->name.c_str(), id) : -1;
        if (!reopen && parent_fd >= 0) close(parent_fd);  // few descriptors open per helper
        if (fd >= 0 && inside_already(parent, id)) {
            close(fd);
            fd = -1;
        }
        std::vector<std::unique_ptr<Folder>> children;
        if (fd >= 0) {
            folder->id = id;  // the folder is this helper's alone until it is published
            read_listing(fd, chunk, folder->listing);
            children = subfolders_of(folder);
        }

        lock.lock();
        if (reopen) {
            if (parent_fd < 0) {
                parent->lost = true;
            } else if (parent->fd < 0 && parent->unopened > 1) {
                keep_open(shared, parent, parent_fd, to_close);
            } else {
                to_close.push_back(parent_fd);
            }
        }
        if (--parent->unopened == 0) stop_keeping(shared, parent, to_close);
        if (fd < 0) {
            folder->state = SKIPPED;
            --shared.ahead;
        } else {
            folder->children = std::move(children);
            folder->unopened = folder->children.size();
            if (folder->unopened > 0) {
                keep_open(shared, folder, fd, to_close);
            } else {
                to_close.push_back(fd);
            }
            folder->state = READ;
        }
        shared.ready.notify_one();
        lock.unlock();
        close_all(to_close);
        to_close.clear();
        lock.lock();
    }
}

void report_listing(NameReport& report, const std::string& listing) {
    for (size_t offset = 0; offset < listing.size();) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(listing.data() + offset);
        offset += entry->d_reclen;
        if (!report_entry(report, entry->d_name, entry->d_type)) return;
    }
}

}  // namespace

bool walk_folder_tree_ahead(int folder_fd, const FolderWalkCallbacks& callbacks, int threads) {
    if (threads <= 0) return walk_folder_tree(folder_fd, callbacks);
    struct stat info;
    if (fstat(folder_fd, &info) != 0) return true;
    Folder top;
    top.id = FolderId{info.st_dev, info.st_ino};
    top.fd = folder_fd;
    top.state = READ;
    {
        std::vector<char> chunk(LISTING_CHUNK_BYTES);
        read_listing(folder_fd, chunk, top.listing);
    }
    top.children = subfolders_of(&top);
    top.unopened = top.children.size();
    NameReport report{callbacks};
    report_listing(report, top.listing);
    top.listing = std::string();
    if (report.stopped || top.children.empty()) return !report.stopped;

    ReadAhead shared;
    shared.path.push_back(&top);
    shared.ahead_limit = static_cast<size_t>(threads) * FOLDERS_AHEAD_PER_THREAD;
    // Signals (a resize, SIGTERM) go to the calling thread alone: one that came to a helper
    // would break off its open or read of a folder on a network share (EINTR).
    sigset_t all_signals, caller_signals;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_BLOCK, &all_signals, &caller_signals);
    std::vector<std::thread> helpers;
    for (int i = 0; i < threads; ++i)
        helpers.emplace_back(read_ahead, std::ref(shared));
    pthread_sigmask(SIG_SETMASK, &caller_signals, nullptr);

    std::vector<int> to_close;
    std::unique_lock lock(shared.mutex);
    while (!shared.path.empty()) {
        Folder* at = shared.path.back();
        if (at->next_child == at->children.size()) {
            stop_keeping(shared, at, to_close);
            shared.path.pop_back();
            if (!shared.path.empty())
                shared.path.back()->children[shared.path.back()->next_child - 1].reset();
            continue;
        }
        lock.unlock();
        close_all(to_close);
        to_close.clear();
        bool go_on = ask_to_go_on(report);
        lock.lock();
        if (!go_on) break;

        Folder* child = at->children[at->next_child].get();
        shared.ready.wait(lock, [&] { return child->state == READ || child->state == SKIPPED; });
        ++at->next_child;
        if (child->state == SKIPPED) {
            at->children[at->next_child - 1].reset();
            continue;
        }
        --shared.ahead;
        shared.path.push_back(child);
        shared.work.notify_one();
        lock.unlock();
        if (callbacks.on_folder) callbacks.on_folder(child->name, child->depth, callbacks.context);
        report_listing(report, child->listing);
        child->listing = std::string();
        lock.lock();
        if (report.stopped) break;
    }
    shared.ending = true;
    shared.work.notify_all();
    lock.unlock();
    for (std::thread& helper : helpers)
        helper.join();
    close_all(to_close);
    for (Folder* folder : shared.kept_open)
        close(folder->fd);
    return !report.stopped;
}
