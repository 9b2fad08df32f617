// Many files read through the file cache: a file whose row counts for it as stat sees it now
// is not opened; the others are read on a few helper threads and their rows kept.
#pragma once

#include <string>
#include <vector>

#include "cache/file_cache.h"
#include "media/media_file.h"

// What `read_media_files_ahead` does for `names[first]` ... (the `parts` asked for into
// `files`, `opened[i]` each read's result), with the rows of `cache` (when it is open) in
// front; each file read is added to `fresh`, to be written when the run ends.
void read_media_files_cached(FileCache& cache, const std::vector<std::string>& names, size_t first,
                             unsigned parts, std::vector<MediaFile>& files,
                             std::vector<int>& opened, int threads, std::vector<CacheRow>& fresh);
