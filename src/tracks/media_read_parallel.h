// Reading many files at once: the time a file's read waits on the disk, or on a seek of the
// MPEG reader, is spent on other files meanwhile.
#pragma once

#include <string>
#include <vector>

#include "media/media_file.h"

// Reads the `parts` of every file of `paths` (relative to the working folder, or absolute)
// by read_media_file, on up to `threads` threads; files[i] is what paths[i] gave. A file that
// could not be opened has its stamp's size from stat when stat can still see it.
std::vector<MediaFile> read_media_files(const std::vector<const std::string*>& paths,
                                        unsigned parts, int threads);
