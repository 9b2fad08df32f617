/*
 * Reads at explicit offsets, leaving the descriptor's own file position alone.
 */
#include "media/file_head.h"

#include <unistd.h>

#include <cerrno>

size_t read_file_bytes(int fd, uint64_t offset, unsigned char* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // End of file and a real error both end here, leaving a short count.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

FileHead read_file_head(int fd, uint64_t size) {
    FileHead head;
    // Exactly 1 MiB is still read whole; one byte more gives 64 KiB.
    size_t wanted = size <= WHOLE_FILE_SIZE ? static_cast<size_t>(size) : FILE_HEAD_BLOCK;
    head.bytes.reset(new unsigned char[wanted == 0 ? 1 : wanted]);
    head.filled = read_file_bytes(fd, 0, head.bytes.get(), wanted);
    return head;
}
