#include "media/media_read_ahead.h"

#include <fcntl.h>

#include <atomic>
#include <thread>

#include "media/media_read.h"

void read_media_files_ahead(const std::vector<std::string>& names, size_t first, unsigned parts,
                            std::vector<MediaFile>& files, std::vector<int>& opened, int threads) {
    opened.assign(files.size(), 0);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            files[i] = MediaFile{};
            opened[i] = read_media_file(AT_FDCWD, names[first + i].c_str(), parts, files[i]);
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 0; i < threads; ++i)
        helpers.emplace_back(work);
    if (threads <= 0) work();
    for (std::thread& helper : helpers)
        helper.join();
}
