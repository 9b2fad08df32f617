/*
 * Opens a file by name, checks on the open descriptor that it is a regular file, stamps it and
 * hands the descriptor to the tag and facts readers. The stamp must come first, as its size is
 * what both readers are given as the file's length. Results of stat and statx become the same
 * stamp fields, so a stamp taken by name can be compared with one taken at reading.
 */
#include "media/media_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "media/audio_facts.h"
#include "media/file_head.h"
#include "media/file_tags.h"

FileStamp file_stamp(const struct stat& status) {
    constexpr int64_t BILLION = 1000000000;
    return FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                     static_cast<uint64_t>(status.st_size),
                     status.st_mtim.tv_sec * BILLION + status.st_mtim.tv_nsec,
                     status.st_ctim.tv_sec * BILLION + status.st_ctim.tv_nsec};
}

FileStamp file_stamp(const struct statx& status) {
    constexpr int64_t BILLION = 1000000000;
    // statx splits the device into major and minor; makedev joins them into the form st_dev has,
    // so both overloads give equal stamps.
    return FileStamp{static_cast<uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor)),
                     status.stx_ino, status.stx_size,
                     status.stx_mtime.tv_sec * BILLION + status.stx_mtime.tv_nsec,
                     status.stx_ctime.tv_sec * BILLION + status.stx_ctime.tv_nsec};
}

bool file_stamp_now(int folder_fd, const char* name, FileStamp& stamp) {
    struct statx status;
    constexpr unsigned WANTED = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    // A file system may leave out fields it was asked for, so the returned mask must hold them
    // all; on false, stamp is left as it was.
    if (statx(folder_fd, name, AT_STATX_DONT_SYNC, WANTED, &status) != 0 ||
        (status.stx_mask & WANTED) != WANTED || !S_ISREG(status.stx_mode))
        return false;
    stamp = file_stamp(status);
    return true;
}

void read_media_parts(int fd, const char* name, unsigned parts, MediaFile& file) {
    // Both parts read the file's first bytes (a small file whole): they are read once.
    FileHead head;
    bool both = (parts & MEDIA_TAGS) && (parts & MEDIA_FACTS);
    if (both) head = read_file_head(fd, file.stamp.size);
    if (parts & MEDIA_TAGS) {
        file.tags = FileTags{};
        file.tags_state =
            read_file_tags(fd, name, file.stamp.size, file.tags, both ? &head : nullptr);
    }
    if (parts & MEDIA_FACTS) {
        file.facts = AudioFacts{};
        file.facts_state =
            read_audio_facts(fd, name, file.stamp.size, file.facts, both ? &head : nullptr);
    }
}

namespace {

int fail_parts(MediaFile& file, unsigned parts, int error) {
    file.error = error;
    if (parts & MEDIA_TAGS) file.tags_state = READ_FAILED;
    if (parts & MEDIA_FACTS) file.facts_state = READ_FAILED;
    return 0;
}

}  // namespace

int read_media_file(int folder_fd, const char* name, unsigned parts, MediaFile& file) {
    int fd = openat(folder_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail_parts(file, parts, errno);
    struct stat status;
    int stat_result = fstat(fd, &status);
    if (stat_result != 0 || !S_ISREG(status.st_mode)) {
        // errno is saved before close can change it; a directory gives EISDIR, anything else that
        // is not regular EINVAL.
        int error = stat_result != 0 ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return fail_parts(file, parts, error);
    }
    file.stamp = file_stamp(status);
    read_media_parts(fd, name, parts, file);
    close(fd);
    // This is 1 even when a reader failed: only that part's state tells.
    return 1;
}
