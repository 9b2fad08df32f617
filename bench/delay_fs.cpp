// A file system for the scan benchmarks: it shows a real folder tree read-only and waits a
// fixed time in every directory operation (lookup, getattr, opendir, readdir, releasedir) and
// every file operation (open, read, release), the way a share on a network answers one round
// trip later. The kernel keeps no entries
// or attributes between operations, so every one of them reaches this program and waits.
//
//     delay_fs TREE MOUNTPOINT DELAY_MS [FUSE OPTIONS]     for example: delay_fs /srv/music /mnt 2
//
// It stays in the foreground until it is unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string tree;
std::chrono::microseconds delay{0};

void wait_round_trip() {
    std::this_thread::sleep_for(delay);
}

std::string real_path(const char* path) {
    return tree + path;
}

void* on_init(fuse_conn_info* connection, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    // Entries come from readdir alone, not with their attributes (which would spare lookups).
    connection->want &= ~FUSE_CAP_READDIRPLUS;
    return nullptr;
}

// The high-level interface answers a lookup with getattr, so both wait here.
int on_getattr(const char* path, struct stat* info, fuse_file_info* /*file*/) {
    wait_round_trip();
    return lstat(real_path(path).c_str(), info) == 0 ? 0 : -errno;
}

int on_readlink(const char* path, char* target, size_t size) {
    ssize_t length = readlink(real_path(path).c_str(), target, size - 1);
    if (length < 0) return -errno;
    target[length] = '\0';
    return 0;
}

int on_opendir(const char* path, fuse_file_info* file) {
    wait_round_trip();
    DIR* folder = opendir(real_path(path).c_str());
    if (!folder) return -errno;
    file->fh = reinterpret_cast<uint64_t>(folder);
    return 0;
}

int on_readdir(const char* /*path*/, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
               fuse_file_info* file, fuse_readdir_flags /*flags*/) {
    wait_round_trip();
    DIR* folder = reinterpret_cast<DIR*>(file->fh);
    rewinddir(folder);
    while (const dirent* entry = readdir(folder)) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    return 0;
}

int on_open(const char* path, fuse_file_info* file) {
    wait_round_trip();
    int fd = open(real_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int on_read(const char* /*path*/, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    wait_round_trip();
    ssize_t got = pread(static_cast<int>(file->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int on_release(const char* /*path*/, fuse_file_info* file) {
    wait_round_trip();
    close(static_cast<int>(file->fh));
    return 0;
}

int on_releasedir(const char* /*path*/, fuse_file_info* file) {
    wait_round_trip();
    closedir(reinterpret_cast<DIR*>(file->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TREE MOUNTPOINT DELAY_MS [FUSE OPTIONS]\n", argv[0]);
        return 2;
    }
    char* resolved = realpath(argv[1], nullptr);
    if (!resolved) {
        std::perror(argv[1]);
        return 1;
    }
    tree = resolved;
    std::free(resolved);
    delay = std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000));

    fuse_operations operations{};
    operations.init = on_init;
    operations.getattr = on_getattr;
    operations.readlink = on_readlink;
    operations.opendir = on_opendir;
    operations.readdir = on_readdir;
    operations.releasedir = on_releasedir;
    operations.open = on_open;
    operations.read = on_read;
    operations.release = on_release;

    std::vector<char*> fuse_arguments = {argv[0], argv[2], const_cast<char*>("-f"),
                                         const_cast<char*>("-o"), const_cast<char*>("ro")};
    for (int i = 4; i < argc; ++i)
        fuse_arguments.push_back(argv[i]);
    return fuse_main(static_cast<int>(fuse_arguments.size()), fuse_arguments.data(), &operations,
                     nullptr);
}
