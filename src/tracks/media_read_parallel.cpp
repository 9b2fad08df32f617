/*
 * Spreads the reading over the calling thread and its helpers: each takes the next unclaimed index
 * from one shared counter and fills only that index's slot, so the results need no lock, and the
 * helpers are joined before the results are returned.
 */
#include "tracks/media_read_parallel.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "media/media_read.h"
#include "tracks/helper_threads.h"

namespace {

void read_one(const std::string& path, unsigned parts, MediaFile& file) {
    if (read_media_file(AT_FDCWD, path.c_str(), parts, file)) return;
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        file.stamp.size = static_cast<uint64_t>(status.st_size);
}

}  // namespace

std::vector<MediaFile> read_media_files(const std::vector<const std::string*>& paths,
                                        unsigned parts, int threads) {
    std::vector<MediaFile> files(paths.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();)
            read_one(*paths[i], parts, files[i]);
    };
    size_t helpers = threads > 1 ? static_cast<size_t>(threads) - 1 : 0;
    // The caller works too, so 8 threads for 3 files need 2 helpers; the empty case is split off
    // because 0 - 1 would wrap.
    if (helpers + 1 > paths.size()) helpers = paths.empty() ? 0 : paths.size() - 1;
    std::vector<std::thread> pool = start_helper_threads(static_cast<int>(helpers), work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return files;
}
