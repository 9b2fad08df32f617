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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/helper_threads.h"
#include "media/media_read.h"

namespace {

constexpr size_t LISTING_CHUNK_BYTES = 64 * 1024;

// Folders read ahead (being read, or read and not yet reported) per helper: enough to keep
// every helper busy while the walk catches up, and the memory bounded by a few listings.
constexpr size_t FOLDERS_AHEAD_PER_THREAD = 8;

// Folders below the top kept open for their sub-folders still to be opened; past this many
// the shallowest is closed (its sub-folders come last) and opened again when needed.
constexpr size_t KEPT_OPEN_LIMIT = 16;

constexpr int FIRST_HELPERS = 4;
// A wait for a folder this long may show a file system of round trips.
constexpr auto LONG_WAIT = std::chrono::microseconds(500);
// Only a long wait for a folder whose reading showed such a file system brings more helpers:
// a helper may have been busy with something else (the caller's notes, say), or put aside by
// the system a while. A folder taking this long to open and list is one sign of it; most of
// its stamps taking long (see SLOW_STAMP) are two, as are the signs it takes to bring more.
constexpr auto SLOW_LISTING = std::chrono::microseconds(100);
constexpr int SLOW_SIGNS_FOR_MORE = 2;

// A folder most of whose stamps (each with the caller's note of it) take longer than this
// each, over at least so many files, shows a file system of round trips. Most, not their sum:
// a helper put aside by the system for a while in the middle of one stamp is no network
// share.
constexpr auto SLOW_STAMP = std::chrono::microseconds(200);
constexpr size_t SLOW_STAMPS_SEEN = 4;

enum FolderState { WAITING, READING, READ, SKIPPED };

struct Folder {
    Folder* parent = nullptr;
    std::string name;
    unsigned char type = DT_UNKNOWN;  // as its parent listed it
    int depth = 0;
    FolderId id;
    SubfolderOpen opened;   // for a folder SKIPPED: what to tell of it
    int listing_error = 0;  // errno of a listing that stopped short
    int slow_signs = 0;     // what its reading showed of a slow file system
    int fd = -1;            // open while sub-folders are still to be opened through it
    bool lost = false;      // closed and could not be found again: its sub-folders are skipped
    FolderState state = WAITING;
    std::string listing;  // the entries as getdents64 gave them, until the walk reports them
    // With stamps taken: one for each name the walk reports, in order (`stamped` 0 where
    // none could be taken).
    std::vector<ListedStamp> stamps;
    std::string notes;  // the bytes the caller's notes keep, one after another
    std::vector<char> stamped;
    int listing_fd = -1;  // kept for the walk's on_listing, until it reports the folder

    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        if (listing_fd >= 0) close(listing_fd);
    }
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
    bool keep_listing_fds = false;  // the walk tells on_listing each folder's descriptor
    // Those the walk is done with: the helpers close them, so the walk's own thread, which
    // sets the pace, makes no system call for them.
    std::vector<int> listing_fds_done;
    bool ending = false;
    // Links are followed: a folder may turn out to be one entered before, which only the
    // walk can tell, so only the sub-folders of the folders it is in are read ahead.
    bool follow_links = false;
    const FolderWalkCallbacks* callbacks = nullptr;
    std::atomic<bool> stamps_slow{false};  // the helpers leave the stamps to the caller
};

// Takes the lock, trying for a while before sleeping on it: it is held for microseconds at a
// time, and on a virtual machine a thread put to sleep on it is woken a hundred or more
// microseconds later. The walk's own thread, which sets the pace, takes it this way.
void lock_soon(std::unique_lock<std::mutex>& lock) {
    constexpr int TRIES = 500;
    for (int i = 0; i < TRIES; ++i) {
        if (lock.try_lock()) return;
        std::this_thread::yield();
    }
    lock.lock();
}

// Returns 0, or errno when the listing stopped short.
int read_listing(int fd, std::vector<char>& chunk, std::string& listing) {
    for (;;) {
        ssize_t filled = getdents64(fd, chunk.data(), chunk.size());
        if (filled < 0) return errno;
        if (filled == 0) return 0;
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

// "a/b/" for the folder b in the folder a of the top; "" for the top.
std::string path_below_top(const Folder& folder) {
    std::string below;
    for (const Folder* at = &folder; at->parent; at = at->parent)
        below.insert(0, at->name + '/');
    return below;
}

// Takes the stamps of the files the walk will report while the folder is at hand, so that
// the caller's comparisons of stamps wait on no round trip of their own.
// Where a stamp costs a round trip (a network share), a helper asking for a folder's stamps
// one after another would hold the walk up: the file helpers ask for them, many at once.
void take_stamps(int fd, const FolderWalkCallbacks& callbacks, Folder& folder,
                 std::atomic<bool>& slow) {
    if (!callbacks.on_stamped_name || slow.load(std::memory_order_relaxed)) return;
    if (callbacks.stamps_wanted && !callbacks.stamps_wanted(callbacks.context)) return;
    std::string below;
    if (callbacks.note_stamp || callbacks.note_folder) below = path_below_top(folder);
    if (callbacks.note_folder) callbacks.note_folder(below, callbacks.context);
    std::vector<size_t> note_starts;  // where each name's note starts in folder.notes
    size_t slow_stamps = 0;
    for_each_entry(folder.listing, [&](const struct dirent64& entry) {
        if (!is_reported_name(callbacks, entry.d_name, entry.d_type)) return;
        ListedStamp& listed = folder.stamps.emplace_back();
        note_starts.push_back(folder.notes.size());
        auto start = std::chrono::steady_clock::now();
        bool taken = file_stamp_now(fd, entry.d_name, listed.stamp);
        folder.stamped.push_back(taken);
        if (taken && callbacks.note_stamp)
            listed.note = callbacks.note_stamp(below, entry.d_name, listed.stamp, folder.notes,
                                               callbacks.context);
        if (std::chrono::steady_clock::now() - start > SLOW_STAMP) ++slow_stamps;
    });
    // The notes' bytes are found once they are all taken: the folder's buffer grew meanwhile.
    note_starts.push_back(folder.notes.size());
    for (size_t i = 0; i < folder.stamps.size(); ++i)
        folder.stamps[i].note_bytes =
            std::string_view(folder.notes)
                .substr(note_starts[i], note_starts[i + 1] - note_starts[i]);
    size_t count = folder.stamps.size();
    if (count >= SLOW_STAMPS_SEEN && 2 * slow_stamps > count) {
        folder.slow_signs += 2;
        slow.store(true, std::memory_order_relaxed);
    }
}

std::vector<std::unique_ptr<Folder>> subfolders_of(Folder* folder) {
    std::vector<std::unique_ptr<Folder>> children;
    for_each_entry(folder->listing, [&](const struct dirent64& entry) {
        if (!may_be_subfolder(entry.d_name, entry.d_type)) return;
        auto child = std::make_unique<Folder>();
        child->parent = folder;
        child->name = entry.d_name;
        child->type = entry.d_type;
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
// ahead already are looked into (unless `deeper` is false), the others end the search there.
Folder* first_waiting(Folder* subtree, bool deeper) {
    if (subtree->state == WAITING) return subtree;
    if (subtree->state == READ && deeper)
        for (const auto& child : subtree->children)
            if (Folder* found = first_waiting(child.get(), deeper)) return found;
    return nullptr;
}

Folder* next_to_read(ReadAhead& shared) {
    if (shared.ahead >= shared.ahead_limit) return nullptr;
    for (size_t level = shared.path.size(); level-- > 0;) {
        Folder* at = shared.path[level];
        for (size_t i = at->next_child; i < at->children.size(); ++i)
            if (Folder* found = first_waiting(at->children[i].get(), !shared.follow_links))
                return found;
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
        std::swap(to_close, shared.listing_fds_done);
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

        auto reading = std::chrono::steady_clock::now();
        if (reopen) parent_fd = follow(way);
        // The folder is this helper's alone until it is published.
        SubfolderOpen& opened = folder->opened;
        if (parent_fd >= 0)
            opened = open_subfolder_to_enter(parent_fd, folder->name.c_str(), folder->type,
                                             shared.follow_links);
        if (!reopen && parent_fd >= 0) close(parent_fd);  // few descriptors open per helper
        int fd = opened.fd;
        if (fd >= 0 && inside_already(parent, opened.id)) {
            close(fd);
            fd = -1;
        }
        opened.fd = -1;
        std::vector<std::unique_ptr<Folder>> children;
        if (fd >= 0) {
            folder->id = opened.id;
            folder->listing_error = read_listing(fd, chunk, folder->listing);
            if (std::chrono::steady_clock::now() - reading >= SLOW_LISTING) folder->slow_signs = 1;
            take_stamps(fd, *shared.callbacks, *folder, shared.stamps_slow);
            if (shared.keep_listing_fds) folder->listing_fd = dup(fd);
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

// Reports the folder's names and then, as the plain walk does, a listing that stopped short.
void report_listing(NameReport& report, Folder& folder) {
    const FolderWalkCallbacks& callbacks = report.callbacks;
    const std::string& listing = folder.listing;
    size_t file = 0;
    for (size_t offset = 0; offset < listing.size();) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(listing.data() + offset);
        offset += entry->d_reclen;
        const ListedStamp* stamp = nullptr;
        if (file < folder.stamps.size() &&
            is_reported_name(callbacks, entry->d_name, entry->d_type)) {
            if (folder.stamped[file]) stamp = &folder.stamps[file];
            ++file;
        }
        if (!report_entry(report, entry->d_name, entry->d_type, stamp)) return;
    }
    folder.stamps = std::vector<ListedStamp>();
    folder.notes = std::string();
    folder.stamped = std::vector<char>();
    if (folder.listing_error != 0 && callbacks.on_unreadable)
        callbacks.on_unreadable(folder.name, folder.depth, folder.listing_error, callbacks.context);
}

}  // namespace

void reserve_walk_descriptors(int any_fd, int threads, int others) {
    // A folder read ahead holds its own descriptor and one for the walk's on_listing.
    int most = 2 * threads * static_cast<int>(FOLDERS_AHEAD_PER_THREAD) +
               static_cast<int>(KEPT_OPEN_LIMIT) + others + 64;
    int probe = fcntl(any_fd, F_DUPFD_CLOEXEC, most);
    if (probe >= 0) close(probe);
}

bool walk_folder_tree_ahead(int folder_fd, const FolderWalkCallbacks& callbacks, int threads) {
    if (threads <= 0) return walk_folder_tree(folder_fd, callbacks);
    struct stat info;
    if (fstat(folder_fd, &info) != 0) return true;
    Folder top;
    top.id = FolderId{info.st_dev, info.st_ino};
    top.fd = folder_fd;
    top.state = READ;
    auto listing_start = std::chrono::steady_clock::now();
    {
        std::vector<char> chunk(LISTING_CHUNK_BYTES);
        top.listing_error = read_listing(folder_fd, chunk, top.listing);
    }
    bool slow_listing = std::chrono::steady_clock::now() - listing_start > LONG_WAIT;
    std::atomic<bool> top_stamps_slow{false};
    take_stamps(folder_fd, callbacks, top, top_stamps_slow);
    top.children = subfolders_of(&top);
    top.unopened = top.children.size();
    NameReport report{callbacks};
    if (callbacks.on_listing) callbacks.on_listing(folder_fd, callbacks.context);
    report_listing(report, top);
    top.listing = std::string();
    if (report.stopped || top.children.empty()) return !report.stopped;

    ReadAhead shared;
    shared.follow_links = callbacks.follow_links;
    shared.callbacks = &callbacks;
    shared.stamps_slow.store(top_stamps_slow.load());
    EnteredFolders entered;
    if (shared.follow_links) enter_once(entered, top.id);
    shared.path.push_back(&top);
    shared.ahead_limit = static_cast<size_t>(threads) * FOLDERS_AHEAD_PER_THREAD;
    shared.keep_listing_fds = callbacks.on_listing != nullptr;
    // Few helpers first: on a local disk they keep well ahead of the walk, and more would only
    // take the lock from it. Each time the walk waits long for a folder whose reading was slow
    // (a network share), once the signs of it are enough, as many again are started, up to
    // `threads`.
    auto read = [&] { read_ahead(shared); };
    std::vector<std::thread> helpers = start_helper_threads(std::min(threads, FIRST_HELPERS), read);
    // Those seen while waiting; the top's count.
    int slow_signs = top.slow_signs + (slow_listing ? 1 : 0);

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
        lock_soon(lock);
        if (!go_on) break;

        Folder* child = at->children[at->next_child].get();
        auto child_ready = [&] { return child->state == READ || child->state == SKIPPED; };
        if (!child_ready()) {
            auto start = std::chrono::steady_clock::now();
            shared.ready.wait(lock, child_ready);
            bool long_wait = std::chrono::steady_clock::now() - start > LONG_WAIT;
            if (long_wait) slow_signs += child->slow_signs;
            if (long_wait && child->slow_signs > 0 && slow_signs >= SLOW_SIGNS_FOR_MORE &&
                static_cast<int>(helpers.size()) < threads) {
                int more = std::min(threads - static_cast<int>(helpers.size()),
                                    static_cast<int>(helpers.size()));
                for (std::thread& helper : start_helper_threads(more, read))
                    helpers.push_back(std::move(helper));
            }
        }
        ++at->next_child;
        if (child->state == SKIPPED) {
            SubfolderOpen opened = child->opened;
            std::string name = std::move(child->name);
            at->children[at->next_child - 1].reset();
            lock.unlock();
            tell_not_entered(callbacks, opened, name, at->depth + 1);
            lock_soon(lock);
            continue;
        }
        --shared.ahead;
        if (shared.follow_links && !enter_once(entered, child->id)) {
            // Entered before: nothing below it was read ahead (see follow_links).
            stop_keeping(shared, child, to_close);
            at->children[at->next_child - 1].reset();
            shared.work.notify_one();
            continue;
        }
        shared.path.push_back(child);
        shared.work.notify_one();
        lock.unlock();
        if (callbacks.on_folder) callbacks.on_folder(child->name, child->depth, callbacks.context);
        if (callbacks.on_listing) callbacks.on_listing(child->listing_fd, callbacks.context);
        report_listing(report, *child);
        child->listing = std::string();
        lock_soon(lock);
        if (child->listing_fd >= 0) shared.listing_fds_done.push_back(child->listing_fd);
        child->listing_fd = -1;
        if (report.stopped) break;
    }
    shared.ending = true;
    shared.work.notify_all();
    lock.unlock();
    for (std::thread& helper : helpers)
        helper.join();
    close_all(to_close);
    close_all(shared.listing_fds_done);
    for (Folder* folder : shared.kept_open)
        close(folder->fd);
    return !report.stopped;
}
