// Many files read through the file cache: a file whose row counts for it as stat sees it now
// is not opened; the others are read on a few helper threads and their rows kept.
#pragma once

#include <string>
#include <vector>

#include "cache/file_cache.h"
#include "media/media_file.h"

// Opens the cache at `file`, or at the default location (making its folders) when `file` is
// empty, as the cache options chose. Returns what cache_open returns.
int cache_open_chosen(FileCache& cache, const std::string& file);

// What `read_media_files_ahead` does for `names[first]` ... (the `parts` asked for into
// `files`, `opened[i]` each read's result), with the rows of `cache` (when it is open) in
// front; each file read is added to `fresh`, to be written when the run ends, with the parts
// not asked for that its row of the same stamp held (the tags a scan kept stay).
void read_media_files_cached(FileCache& cache, const std::vector<std::string>& names, size_t first,
                             unsigned parts, std::vector<MediaFile>& files,
                             std::vector<int>& opened, int threads, std::vector<CacheRow>& fresh);
