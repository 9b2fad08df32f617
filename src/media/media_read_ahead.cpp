#include "media/media_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "media/helper_threads.h"
#include "media/media_read.h"

namespace {

// A file that could not be opened (no permission) still has the size stat sees, so that a
// report can show what the copy takes on disk.
void read_one(const char* name, unsigned parts, MediaFile& file, int& opened) {
    file = MediaFile{};
    opened = read_media_file(AT_FDCWD, name, parts, file);
    if (opened) return;
    struct stat status;
    if (stat(name, &status) == 0 && S_ISREG(status.st_mode))
        file.stamp.size = static_cast<uint64_t>(status.st_size);
}

}  // namespace

void read_media_files_ahead(const std::vector<std::string>& names, size_t first, unsigned parts,
                            std::vector<MediaFile>& files, std::vector<int>& opened, int threads) {
    opened.assign(files.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++)
            read_one(names[first + i].c_str(), parts, files[i], opened[i]);
    };
    std::vector<std::thread> helpers = start_helper_threads(threads, work);
    if (threads <= 0) work();
    for (std::thread& helper : helpers)
        helper.join();
}
