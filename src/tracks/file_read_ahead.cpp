#include "tracks/file_read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "media/media_read.h"
#include "tracks/helper_threads.h"

namespace {

// Batches out per helper: enough to keep every helper busy while the scan takes them back,
// little enough that memory stays a few hundred kilobytes.
constexpr size_t BATCHES_AHEAD_PER_THREAD = 4;
constexpr size_t FILES_PER_BATCH = 16;

void read_batch(FileBatch& batch, unsigned parts, const FileReader& reader) {
    int folder_fd = batch.folder ? batch.folder->fd : -1;
    for (ListedFile& file : batch.files) {
        if (reader.read) {
            reader.read(folder_fd, file, parts, reader.context);
        } else if (folder_fd >= 0) {
            read_media_file(folder_fd, file.path.c_str() + file.name_start, parts, file.media);
        } else {
            file.media.error = EBADF;
            if (parts & MEDIA_TAGS) file.media.tags_state = READ_FAILED;
            if (parts & MEDIA_FACTS) file.media.facts_state = READ_FAILED;
        }
    }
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
        read_batch(*batch, ahead.parts, ahead.reader);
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
        lock.unlock();
        deliver(ahead, *batch);
        lock.lock();
        wait = false;
    }
}

// Hands the batch being filled to the helpers (or, with none, reads and delivers it now).
void hand_over(FileReadAhead& ahead) {
    if (!ahead.filling || ahead.filling->files.empty()) return;
    std::unique_ptr<FileBatch> batch = std::move(ahead.filling);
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
        full = ahead.in_flight.size() >= ahead.window;
    }
    ahead.work.notify_one();
    take_back(ahead, full);
}

}  // namespace

SharedFolder::~SharedFolder() {
    if (fd >= 0) close(fd);
}

void start_file_read_ahead(FileReadAhead& ahead, int threads, unsigned parts, FileReader reader,
                           FileDelivery delivery) {
    ahead.parts = parts;
    ahead.reader = reader;
    ahead.delivery = delivery;
    ahead.window = threads > 0 ? static_cast<size_t>(threads) * BATCHES_AHEAD_PER_THREAD : 1;
    ahead.helpers = start_helper_threads(threads, [&ahead] { read_files(ahead); });
}

void read_files_of_folder(FileReadAhead& ahead, int folder_fd) {
    hand_over(ahead);
    auto folder = std::make_shared<SharedFolder>();
    folder->fd = folder_fd >= 0 ? fcntl(folder_fd, F_DUPFD_CLOEXEC, 0) : -1;
    ahead.folder = std::move(folder);
}

void read_file_ahead(FileReadAhead& ahead, std::string_view folder_path, std::string_view name) {
    if (!ahead.filling) {
        ahead.filling = std::make_unique<FileBatch>();
        ahead.filling->folder = ahead.folder;
        ahead.filling->files.reserve(FILES_PER_BATCH);
    }
    ListedFile& file = ahead.filling->files.emplace_back();
    file.path.reserve(folder_path.size() + name.size());
    file.path.append(folder_path).append(name);
    file.name_start = folder_path.size();
    if (ahead.filling->files.size() == FILES_PER_BATCH) hand_over(ahead);
}

void finish_file_read_ahead(FileReadAhead& ahead) {
    hand_over(ahead);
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
