// The first bytes of a file, read once for all of its readers: a small file whole, so that its
// tags and its audio facts come from the same bytes and none is read twice; of a larger file
// the first block, which holds its leading tags and the start of its audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t FILE_HEAD_BLOCK = 64 * 1024;
inline constexpr uint64_t WHOLE_FILE_SIZE = 1 << 20;

struct FileHead {
    std::unique_ptr<unsigned char[]> bytes;  // not cleared first: pread fills what counts
    size_t filled = 0;  // bytes read from the start: fewer than asked of a file that shrank
};

// Reads the head of the open file `fd`, `size` bytes long.
FileHead read_file_head(int fd, uint64_t size);

// Reads up to `count` bytes at `offset` with pread; gives how many were read.
size_t read_file_bytes(int fd, uint64_t offset, unsigned char* bytes, size_t count);
