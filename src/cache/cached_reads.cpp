/*
 * Serves a batch of media files from the cache where it can and reads the rest together. A first
 * pass asks the cache for each name and queues those it cannot serve; a second puts the queued
 * reads back in their places and adds those worth keeping to `fresh`. Nothing is written to the
 * cache here.
 */
#include "cache/cached_reads.h"

#include <sys/stat.h>

#include "media/media_read.h"
#include "media/media_read_ahead.h"

int cache_open_chosen(FileCache& cache, const std::string& file) {
    bool at_default = file.empty();
    return cache_open(cache, at_default ? default_cache_path() : file, at_default);
}

void read_media_files_cached(FileCache& cache, const std::vector<std::string>& names, size_t first,
                             unsigned parts, std::vector<MediaFile>& files,
                             std::vector<int>& opened, int threads, std::vector<CacheRow>& fresh) {
    if (!cache.db) {
        read_media_files_ahead(names, first, parts, files, opened, threads);
        return;
    }
    opened.assign(files.size(), 0);
    // These four lists run in step: entry j of each belongs to the same file, and `places` gives
    // its index in `files`.
    std::vector<std::string> missing;
    std::vector<std::string> keys;
    std::vector<size_t> places;
    std::vector<MediaFile> rows;  // of the files read: their row of the same stamp, if any
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& name = names[first + i];
        std::string key = cache_key_path(name);
        struct stat status;
        files[i] = MediaFile{};
        MediaFile row;
        // Asking for no parts (0) also finds a row that lacks some wanted ones. With tags held and
        // facts wanted, the file is read, but the row is kept to lend its tags.
        if (stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            cache_find_one(cache, key, file_stamp(status), 0, row)) {
            if (cache_row_has(row, parts)) {
                files[i] = std::move(row);
                opened[i] = 1;
                continue;
            }
        }
        missing.push_back(name);
        keys.push_back(std::move(key));
        places.push_back(i);
        rows.push_back(std::move(row));
    }
    if (missing.empty()) return;
    std::vector<MediaFile> read(missing.size());
    std::vector<int> read_opened;
    read_media_files_ahead(missing, 0, parts, read, read_opened, threads);
    for (size_t j = 0; j < missing.size(); ++j) {
        // The row keeps what it held of the other parts (a scan's tags), so that neither
        // reading undoes the other's.
        if (read_opened[j]) cache_lend_parts(&rows[j], parts, read[j]);
        if (read_opened[j] && cache_worth_keeping(read[j]))
            fresh.push_back(CacheRow{keys[j], read[j]});
        // This move empties `read[j]`, so the copy for `fresh` has to be taken before it.
        files[places[j]] = std::move(read[j]);
        opened[places[j]] = read_opened[j];
    }
}
