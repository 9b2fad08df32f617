// Files that give the same track: which of the files a scan took are one pair by the list's
// own rule, and which copy of each such group to keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "melodex.h"

struct MediaFile;

// One file a scan took, with the pair it gave (as the list holds it: cut at a NUL byte,
// underscores turned into blanks when the scan turned them).
struct PairedFile {
    std::string path;
    std::string title;
    std::string artist;
};

// The pair as the list keeps it; `underscores` as the scan's option.
PairedFile paired_file(std::string_view path, std::string_view title, std::string_view artist,
                       bool underscores);

// The groups of two or more files that are one pair as the list compares pairs, each a list of
// indices into `files`: groups in list order under `method`, in a group the files in the
// order of `files`.
std::vector<std::vector<size_t>> duplicate_groups(const std::vector<PairedFile>& files,
                                                  SortMethod method);

// Whether the facts of a file were read and hold audio.
bool has_audio_facts(const MediaFile& file);
// The index of the copy to keep of a group's `count` files: lossless before lossy, then the
// higher average bit rate, the longer playing time, the larger file (stamp.size), then the
// first; a file without audio facts only when no file of the group has them.
size_t copy_to_keep(const MediaFile* const* files, size_t count);
// Whether the playing times of the files with audio facts differ by more than 10 seconds.
bool lengths_differ(const MediaFile* const* files, size_t count);
