// Reading many files' records at once on a few helper threads, for `melodex info` and
// `melodex dups`: each helper takes the next name in turn, so a slow file holds up no other.
#pragma once

#include <string>
#include <vector>

#include "media/media_file.h"

// Reads `names[first]` ... `names[first + files.size() - 1]` (relative to the working folder,
// or absolute) into `files`, the parts asked for, with `threads` helpers (0: on this thread).
// Each record is the one `read_media_file` gives; `opened[i]` is its result. A file that
// could not be opened has its stamp's size from stat when stat can still see it.
void read_media_files_ahead(const std::vector<std::string>& names, size_t first, unsigned parts,
                            std::vector<MediaFile>& files, std::vector<int>& opened, int threads);
