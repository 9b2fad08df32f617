#include "tracks/file_read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "media/media_read.h"
#include "tracks/helper_threads.h"

namespace {

// Files out per helper: enough to keep every helper busy while the scan takes them back,
// little enough that memory stays a few hundred kilobytes.
constexpr size_t FILES_AHEAD_PER_THREAD = 64;

void read_job(FileJob& job, unsigned parts) {
    if (!job.folder || job.folder->fd < 0) {
        job.media.error = EBADF;
        if (parts & MEDIA_TAGS) job.media.tags_state = READ_FAILED;
        if (parts & MEDIA_FACTS) job.media.facts_state = READ_FAILED;
        return;
    }
    read_media_file(job.folder->fd, job.path.c_str() + job.name_start, parts, job.media);
}

void read_files(FileReadAhead& ahead) {
    std::unique_lock lock(ahead.mutex);
    for (;;) {
        ahead.work.wait(lock, [&] { return ahead.ending || ahead.untaken > 0; });
        if (ahead.untaken == 0) return;
        FileJob* job = ahead.in_flight[ahead.in_flight.size() - ahead.untaken].get();
        --ahead.untaken;
        lock.unlock();
        read_job(*job, ahead.parts);
        lock.lock();
        job->done = true;
        if (job == ahead.in_flight.front().get()) ahead.ready.notify_one();
    }
}

// Takes back the oldest files while they are ready; with `wait`, waits for the oldest first.
void take_back(FileReadAhead& ahead, bool wait) {
    std::unique_lock lock(ahead.mutex);
    while (!ahead.in_flight.empty()) {
        if (wait) ahead.ready.wait(lock, [&] { return ahead.in_flight.front()->done; });
        if (!ahead.in_flight.front()->done) return;
        std::unique_ptr<FileJob> job = std::move(ahead.in_flight.front());
        ahead.in_flight.pop_front();
        lock.unlock();
        ahead.delivery.take(*job, ahead.delivery.context);
        lock.lock();
        wait = false;
    }
}

}  // namespace

SharedFolder::~SharedFolder() {
    if (fd >= 0) close(fd);
}

void start_file_read_ahead(FileReadAhead& ahead, int threads, unsigned parts,
                           FileDelivery delivery) {
    ahead.parts = parts;
    ahead.delivery = delivery;
    ahead.window = threads > 0 ? static_cast<size_t>(threads) * FILES_AHEAD_PER_THREAD : 1;
    ahead.helpers = start_helper_threads(threads, [&ahead] { read_files(ahead); });
}

void read_files_of_folder(FileReadAhead& ahead, int folder_fd) {
    auto folder = std::make_shared<SharedFolder>();
    folder->fd = folder_fd >= 0 ? fcntl(folder_fd, F_DUPFD_CLOEXEC, 0) : -1;
    ahead.folder = std::move(folder);
}

void read_file_ahead(FileReadAhead& ahead, std::string_view folder_path, std::string_view name) {
    auto job = std::make_unique<FileJob>();
    job->folder = ahead.folder;
    job->path.reserve(folder_path.size() + name.size());
    job->path.append(folder_path).append(name);
    job->name_start = folder_path.size();
    if (ahead.helpers.empty()) {
        read_job(*job, ahead.parts);
        ahead.delivery.take(*job, ahead.delivery.context);
        return;
    }
    bool full;
    {
        std::lock_guard lock(ahead.mutex);
        ahead.in_flight.push_back(std::move(job));
        ++ahead.untaken;
        full = ahead.in_flight.size() >= ahead.window;
    }
    ahead.work.notify_one();
    take_back(ahead, full);
}

void finish_file_read_ahead(FileReadAhead& ahead) {
    while (true) {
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
