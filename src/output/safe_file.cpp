#include "output/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t BUFFER_LIMIT = 512 * 1024;
static_assert(OUTPUT_ROOM_LIMIT <= BUFFER_LIMIT);
constexpr int SYMLINK_HOPS_LIMIT = 40;
constexpr off_t RESERVE_STEP = 16 * 1024 * 1024;
// Room left in a file name for the temporary file's dot, marker and suffix.
constexpr size_t TEMP_BASE_LIMIT = 200;

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a file that does not exist yet will be created: a dangling symbolic link is followed
// to the name it points at, so the link stays a link. Returns "" when the links loop.
std::string missing_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < SYMLINK_HOPS_LIMIT; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0) return current;
        link.resize(static_cast<size_t>(length));
        current = link.starts_with('/') ? link : folder_of(current) + link;
    }
    return {};
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool write_all_at(int fd, const char* bytes, size_t count, off_t offset) {
    while (count > 0) {
        ssize_t written = pwrite(fd, bytes, count, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Disk space for a large temporary file is taken ahead of the writing, in large steps: the
// system then writes into blocks it has found already instead of finding them page by page
// (bench/README.md says what it buys). The file is cut to its length at close.
// Where the file system cannot do it, or a step does not fit, the bytes are written as usual.
void reserve_space(OutputFile& out, off_t end) {
    if (end <= out.reserved) return;
    out.reserving = true;
    off_t length = std::max(RESERVE_STEP, end - out.reserved);
    if (fallocate(out.fd, 0, out.reserved, length) != 0) {
        out.reserved = std::numeric_limits<off_t>::max();  // no more tries
        return;
    }
    out.reserved += length;
}

void fail(OutputFile& out) {
    if (!out.failed) out.error = errno;
    out.failed = true;
}

void write_direct(OutputFile& out, const char* bytes, size_t count) {
    if (out.failed || count == 0) return;
    // A pipe whose reader has gone must give an error here, not end the program.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous);
    if (!write_all(out.fd, bytes, count)) fail(out);
    sigaction(SIGPIPE, &previous, nullptr);
}

// `last`: the file ends with these bytes, so one that fits in a buffer needs no reserving.
void write_bytes(OutputFile& out, const char* bytes, size_t count, bool last) {
    if (out.direct) {
        write_direct(out, bytes, count);
        return;
    }
    if (out.failed || count == 0) return;
    off_t end = out.written + static_cast<off_t>(count);
    if (!last || out.written > 0) reserve_space(out, end);
    if (!write_all_at(out.fd, bytes, count, out.written)) fail(out);
    out.written = end;
}

void flush_buffer(OutputFile& out) {
    write_bytes(out, out.buffer.data(), out.used, false);
    out.used = 0;
}

int open_direct(OutputFile& out, const std::string& path) {
    // O_NONBLOCK so that a pipe nobody reads fails at once instead of waiting forever.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return 0;
    }
    out.fd = fd;
    out.direct = true;
    out.target_path = path;
    return 1;
}

int open_temporary(OutputFile& out, const std::string& target, const struct stat* existing) {
    std::string base = base_of(target);
    if (base.empty()) {
        errno = EISDIR;
        return 0;
    }
    if (base.size() > TEMP_BASE_LIMIT) base.resize(TEMP_BASE_LIMIT);
    std::string temp = folder_of(target) + "." + base + ".XXXXXX.tmp";
    int fd = mkostemps(temp.data(), 4, O_CLOEXEC);
    if (fd < 0) return 0;
    bool ok;
    if (existing) {
        // The owner first: changing it clears set-id bits, which the mode then puts back.
        [[maybe_unused]] int ignored = fchown(fd, existing->st_uid, existing->st_gid);
        ok = fchmod(fd, existing->st_mode & 07777) == 0;
    } else {
        ok = fchmod(fd, creation_mode()) == 0;
    }
    if (!ok) {
        int reason = errno;
        close(fd);
        unlink(temp.c_str());
        errno = reason;
        return 0;
    }
    out.fd = fd;
    out.direct = false;
    out.target_path = target;
    out.temp_path = temp;
    return 1;
}

}  // namespace

int open_output_file(OutputFile& out, const std::string& path) {
    out = OutputFile{};
    if (path.empty()) {
        errno = ENOENT;
        return 0;
    }
    out.buffer.resize(BUFFER_LIMIT);
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (!S_ISREG(info.st_mode)) return open_direct(out, path);
        // A file we may not write stays as it is, though the folder would take a new one.
        if (access(path.c_str(), W_OK) != 0) return 0;
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) return 0;
        std::string target(resolved);
        std::free(resolved);
        return open_temporary(out, target, &info);
    }
    if (errno != ENOENT) return 0;
    std::string target = missing_target(path);
    if (target.empty()) {
        errno = ELOOP;
        return 0;
    }
    return open_temporary(out, target, nullptr);
}

int open_output_descriptor(OutputFile& out, int fd) {
    out = OutputFile{};
    out.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (out.fd < 0) return 0;
    out.buffer.resize(BUFFER_LIMIT);
    out.direct = true;
    return 1;
}

void output_bytes_flushing(OutputFile& out, const char* bytes, size_t count) {
    if (out.fd < 0) return;
    flush_buffer(out);
    if (count >= out.buffer.size()) {
        write_bytes(out, bytes, count, false);
        return;
    }
    std::memcpy(out.buffer.data(), bytes, count);
    out.used = count;
}

void output_make_room(OutputFile& out, size_t count) {
    if (out.fd >= 0) flush_buffer(out);
    out.used = 0;
    if (out.buffer.size() < count) out.buffer.resize(count);
}

int close_output_file(OutputFile& out) {
    if (out.fd < 0) return 0;
    write_bytes(out, out.buffer.data(), out.used, true);
    out.used = 0;
    if (out.reserving && !out.failed && ftruncate(out.fd, out.written) != 0) fail(out);
    // No fsync: it would make every report wait for the disk. A failed write never replaces
    // the old file all the same, and ext4, XFS and btrfs write a file that replaces another
    // by rename out together with the rename.
    if (close(out.fd) != 0) fail(out);
    out.fd = -1;
    if (!out.direct) {
        if (!out.failed && rename(out.temp_path.c_str(), out.target_path.c_str()) != 0) fail(out);
        if (out.failed) unlink(out.temp_path.c_str());
        out.temp_path.clear();
    }
    return out.failed ? 0 : 1;
}

void discard_output_file(OutputFile& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temp_path.empty()) unlink(out.temp_path.c_str());
    out.temp_path.clear();
    out.used = 0;
    out.failed = true;
}
