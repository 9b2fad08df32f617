#include "tracks/file_read_ahead.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "media/helper_threads.h"
#include "media/media_read.h"

namespace {

// Batches out per helper: enough to keep every helper busy while the scan takes them back,
// little enough that memory stays a few hundred kilobytes.
constexpr size_t BATCHES_AHEAD_PER_THREAD = 4;
constexpr size_t FILES_PER_BATCH = 16;
// A batch's work should outweigh waking a helper for it many times over; files are put in
// batches of up to this much reading time, between FILES_PER_BATCH and MOST_FILES_PER_BATCH
// of them (each file of a batch holds its record until the batch is taken back).
constexpr uint64_t BATCH_WORK_NS = 250000;
constexpr size_t MOST_FILES_PER_BATCH = 256;

// Folders whose files may wait for the reader to be ready (a file cache loading its rows), at
// most: each keeps its descriptor open meanwhile, so a quarter of what the process may open,
// and no more than a walk lists while tens of thousands of rows load.
size_t held_folders_most() {
    static const size_t most = [] {
        constexpr rlim_t LEAST = 16, MOST = 512;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MOST;
        return static_cast<size_t>(std::clamp(limit.rlim_cur / 4, LEAST, MOST));
    }();
    return most;
}

size_t files_per_batch(const FileReadAhead& ahead) {
    uint64_t cost = std::max<uint64_t>(ahead.file_cost_ns.load(std::memory_order_relaxed), 1);
    return std::clamp<uint64_t>(BATCH_WORK_NS / cost, FILES_PER_BATCH, MOST_FILES_PER_BATCH);
}

// Returns how many files it read: those the reader settled, before or now, needed none.
size_t read_batch(FileBatch& batch, unsigned parts, const FileReader& reader) {
    size_t read = 0;
    for (ListedFile& file : batch.files) {
        if (file.from_cache) continue;
        // A folder that could not be opened (-1) fails the open of its files with EBADF.
        if (reader.read) {
            reader.read(file.folder_fd, file, parts, reader.context);
        } else {
            read_media_file(file.folder_fd, file.path.c_str() + file.name_start, parts, file.media);
        }
        if (!file.from_cache) ++read;
    }
    return read;
}

void deliver(FileReadAhead& ahead, FileBatch& batch) {
    for (ListedFile& file : batch.files)
        ahead.delivery.take(file, ahead.delivery.context);
}

void read_files(FileReadAhead& ahead) {
    std::unique_lock lock(ahead.mutex);
    for (;;) {
        ahead.work.wait(lock, [&] { return ahead.ending || ahead.untaken > 0; });
        if (ahead.untaken == 0) return;
        FileBatch* batch = ahead.in_flight[ahead.in_flight.size() - ahead.untaken].get();
        --ahead.untaken;
        lock.unlock();
        auto start = std::chrono::steady_clock::now();
        size_t read = read_batch(*batch, ahead.parts, ahead.reader);
        auto spent = std::chrono::steady_clock::now() - start;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
        // The files settled without a read say nothing of what a read costs: a batch of them
        // with one to read would make the next batches, read on a network share, far too big.
        if (read > 0)
            ahead.file_cost_ns.store(static_cast<uint64_t>(ns) / read, std::memory_order_relaxed);
        lock.lock();
        batch->done = true;
        if (batch == ahead.in_flight.front().get()) ahead.ready.notify_one();
    }
}

// Takes back the oldest batches while they are ready; with `wait`, waits for the oldest.
void take_back(FileReadAhead& ahead, bool wait) {
    std::unique_lock lock(ahead.mutex);
    while (!ahead.in_flight.empty()) {
        if (wait) ahead.ready.wait(lock, [&] { return ahead.in_flight.front()->done; });
        if (!ahead.in_flight.front()->done) return;
        std::unique_ptr<FileBatch> batch = std::move(ahead.in_flight.front());
        ahead.in_flight.pop_front();
        --ahead.handed_out;
        lock.unlock();
        deliver(ahead, *batch);
        lock.lock();
        wait = false;
    }
}

bool reader_ready(const FileReadAhead& ahead) {
    return !ahead.reader.ready || ahead.reader.ready(ahead.reader.context);
}

// Sends a batch to the helpers, starting them for the first; with none to be had, reads and
// delivers it now.
void send(FileReadAhead& ahead, std::unique_ptr<FileBatch> batch) {
    if (ahead.helpers.empty() && ahead.threads > 0)
        ahead.helpers = start_helper_threads(ahead.threads, [&ahead] { read_files(ahead); });
    if (ahead.helpers.empty()) {
        read_batch(*batch, ahead.parts, ahead.reader);
        deliver(ahead, *batch);
        return;
    }
    bool full;
    {
        std::lock_guard lock(ahead.mutex);
        ahead.in_flight.push_back(std::move(batch));
        ++ahead.untaken;
        ++ahead.handed_out;
        full = ahead.in_flight.size() >= ahead.window;
    }
    ahead.work.notify_one();
    take_back(ahead, full);
}

// Settles each stamped file of the batch; true when none is left to read.
bool settle_batch(FileReadAhead& ahead, FileBatch& batch) {
    ahead.reader.settle(batch.files.data(), batch.files.size(), ahead.reader.context);
    bool all = true;
    for (ListedFile& file : batch.files) {
        file.settle_tried = true;
        if (!file.from_cache) all = false;
    }
    return all;
}

// The batch, settled: taken back at once when nothing before it is out, else sent.
void settle_and_send(FileReadAhead& ahead, std::unique_ptr<FileBatch> batch) {
    if (ahead.reader.settle && settle_batch(ahead, *batch)) {
        if (ahead.handed_out > 0) take_back(ahead, false);
        if (ahead.handed_out == 0) {
            deliver(ahead, *batch);
            return;
        }
    }
    send(ahead, std::move(batch));
}

// The batches held while the reader was not ready, in their order (waiting for it at the end
// of the scan).
void release_held(FileReadAhead& ahead) {
    ahead.held_folders = 0;
    while (!ahead.held.empty()) {
        std::unique_ptr<FileBatch> batch = std::move(ahead.held.front());
        ahead.held.pop_front();
        settle_and_send(ahead, std::move(batch));
    }
}

// Hands the batch being filled over: held while the reader is not ready, else settled and
// sent.
void hand_over(FileReadAhead& ahead) {
    if (!ahead.filling || ahead.filling->files.empty()) return;
    std::unique_ptr<FileBatch> batch = std::move(ahead.filling);
    // Each held batch keeps its folders open: past so many, the scan waits for the reader
    // (settling the held files waits for it) rather than run out of descriptors.
    if (!reader_ready(ahead) && ahead.held_folders < held_folders_most()) {
        ahead.held_folders += batch->folders.size();
        ahead.held.push_back(std::move(batch));
        return;
    }
    release_held(ahead);
    settle_and_send(ahead, std::move(batch));
}

}  // namespace

int file_read_ahead_descriptors(int threads) {
    return threads * static_cast<int>(BATCHES_AHEAD_PER_THREAD) +
           static_cast<int>(held_folders_most());
}

SharedFolder::~SharedFolder() {
    if (fd >= 0) close(fd);
}

void start_file_read_ahead(FileReadAhead& ahead, int threads, unsigned parts, FileReader reader,
                           FileDelivery delivery) {
    ahead.parts = parts;
    ahead.reader = reader;
    ahead.delivery = delivery;
    ahead.window = threads > 0 ? static_cast<size_t>(threads) * BATCHES_AHEAD_PER_THREAD : 1;
    // Until a batch is measured, files are taken to be slow (a tag read, a network share).
    ahead.file_cost_ns.store(BATCH_WORK_NS / FILES_PER_BATCH, std::memory_order_relaxed);
    ahead.threads = threads;
}

void read_files_of_folder(FileReadAhead& ahead, int folder_fd) {
    // Slow files start at once, cheap ones wait for more to fill their batch.
    if (ahead.batch_limit <= FILES_PER_BATCH) hand_over(ahead);
    ahead.listing_fd = folder_fd;
    ahead.folder.reset();
}

namespace {

// Adds the file to the batch being filled; the caller hands it over when it is full.
ListedFile& add_to_batch(FileReadAhead& ahead, std::string_view folder_path,
                         std::string_view name) {
    if (!ahead.filling) {
        ahead.filling = std::make_unique<FileBatch>();
        ahead.batch_limit = files_per_batch(ahead);
        ahead.filling->files.reserve(ahead.batch_limit);
    }
    FileBatch& batch = *ahead.filling;
    if (!ahead.folder) {
        auto folder = std::make_shared<SharedFolder>();
        folder->fd = ahead.listing_fd >= 0 ? fcntl(ahead.listing_fd, F_DUPFD_CLOEXEC, 0) : -1;
        ahead.folder = std::move(folder);
    }
    if (batch.folders.empty() || batch.folders.back() != ahead.folder)
        batch.folders.push_back(ahead.folder);
    ListedFile& file = batch.files.emplace_back();
    file.path.reserve(folder_path.size() + name.size());
    file.folder_fd = ahead.folder ? ahead.folder->fd : -1;
    return file;
}

void hand_over_if_full(FileReadAhead& ahead) {
    if (ahead.filling->files.size() >= ahead.batch_limit) hand_over(ahead);
}

}  // namespace

namespace {

void set_listed(ListedFile& file, std::string_view folder_path, std::string_view name,
                const ListedStamp* stamp) {
    file.path.assign(folder_path).append(name);
    file.name_start = folder_path.size();
    file.stamped = stamp != nullptr;
    if (stamp) {
        file.stamp = stamp->stamp;
        file.note = stamp->note;
        file.note_bytes = stamp->note_bytes;
    }
}

// Whether the next file may be taken back the moment it is settled: nothing is out before it.
bool at_hand_possible(FileReadAhead& ahead) {
    if (ahead.filling || !ahead.held.empty()) return false;
    if (ahead.handed_out > 0) take_back(ahead, false);
    return ahead.handed_out == 0;
}

}  // namespace

void read_file_ahead(FileReadAhead& ahead, std::string_view folder_path, std::string_view name,
                     const ListedStamp* stamp) {
    bool ready = reader_ready(ahead);
    if (!ahead.held.empty() && ready) hand_over(ahead);
    // A stamped file the listing noted something of is settled while that note is at hand;
    // the others are settled with their batch, looked up together.
    bool settle = stamp && stamp->note && ahead.reader.settle && ready;
    bool at_hand = settle && at_hand_possible(ahead);
    ListedFile& file = at_hand ? ahead.at_hand : add_to_batch(ahead, folder_path, name);
    if (at_hand) {
        file.cache_row = nullptr;
        file.from_cache = false;
        file.served = false;
        file.settle_tried = false;
    }
    set_listed(file, folder_path, name, stamp);
    if (settle) {
        ahead.reader.settle(&file, 1, ahead.reader.context);
        file.settle_tried = true;
    }
    file.note_bytes = {};
    if (at_hand) {
        if (file.from_cache) {
            ahead.delivery.take(file, ahead.delivery.context);
            return;
        }
        ListedFile& slot = add_to_batch(ahead, folder_path, name);
        int folder_fd = slot.folder_fd;
        slot = std::move(file);
        slot.folder_fd = folder_fd;
    }
    hand_over_if_full(ahead);
}

bool read_file_ahead_idle(FileReadAhead& ahead) {
    if (!ahead.held.empty() && reader_ready(ahead)) hand_over(ahead);
    return at_hand_possible(ahead);
}

void finish_file_read_ahead(FileReadAhead& ahead) {
    hand_over(ahead);
    release_held(ahead);
    for (;;) {
        {
            std::lock_guard lock(ahead.mutex);
            if (ahead.in_flight.empty()) break;
        }
        take_back(ahead, true);
    }
    {
        std::lock_guard lock(ahead.mutex);
        ahead.ending = true;
    }
    ahead.work.notify_all();
    for (std::thread& helper : ahead.helpers)
        helper.join();
    ahead.helpers.clear();
    ahead.folder.reset();
}
