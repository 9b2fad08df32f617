#include "cache/cached_reads.h"

#include <sys/stat.h>

#include "media/media_read.h"
#include "media/media_read_ahead.h"

void read_media_files_cached(FileCache& cache, const std::vector<std::string>& names, size_t first,
                             unsigned parts, std::vector<MediaFile>& files,
                             std::vector<int>& opened, int threads, std::vector<CacheRow>& fresh) {
    if (!cache.db) {
        read_media_files_ahead(names, first, parts, files, opened, threads);
        return;
    }
    opened.assign(files.size(), 0);
    std::vector<std::string> missing;
    std::vector<std::string> keys;
    std::vector<size_t> places;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = names[first + i];
        std::string key = cache_key_path(name);
        struct stat status;
        files[i] = MediaFile{};
        if (stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            cache_find_one(cache, key, file_stamp(status), parts, files[i])) {
            opened[i] = 1;
            continue;
        }
        missing.push_back(name);
        keys.push_back(std::move(key));
        places.push_back(i);
    }
    if (missing.empty()) return;
    std::vector<MediaFile> read(missing.size());
    std::vector<int> read_opened;
    read_media_files_ahead(missing, 0, parts, read, read_opened, threads);
    for (size_t j = 0; j < missing.size(); ++j) {
        if (read_opened[j] && cache_worth_keeping(read[j]))
            fresh.push_back(CacheRow{keys[j], read[j]});
        files[places[j]] = std::move(read[j]);
        opened[places[j]] = read_opened[j];
    }
}
