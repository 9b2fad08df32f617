// Helpers for the writer tests: a scratch folder, reading files back, running a check in a
// child process without root's privileges, and a small list built through add_track.
#pragma once

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "melodex.h"

#include "output/safe_file.h"
#include "support/test_list.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "melodex-out-XXXXXX");
        path = mkdtemp(pattern.data()) ? pattern : std::string();
        chmod(path.c_str(), 0755);  // reachable by the unprivileged child processes
    }
    ~ScratchFolder() {
        std::error_code ignored;
        for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
            if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0755);
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    // The names in the folder, sorted: shows that no temporary file was left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (auto& entry : std::filesystem::directory_iterator(path))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The bytes one writer gives for the list in `app`, written through a real output file.
inline std::string written_by(void (*writer)(OutputFile&), const std::string& name) {
    ScratchFolder folder;
    OutputFile out;
    EXPECT_EQ(open_output_file(out, folder.file(name)), 1);
    writer(out);
    EXPECT_EQ(close_output_file(out), 1);
    return read_file(folder.file(name));
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline mode_t file_mode(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Runs `check` in a child process and returns its answer. With `unprivileged`, a root test
// run drops to the user "nobody" first, so that folder permissions apply; with `file_limit`
// above 0 the child cannot grow a file past that many bytes. Returns -1 when the child could
// not be set up (the caller skips the test then).
template <typename Check>
int run_in_child(Check check, bool unprivileged, rlim_t file_limit = 0) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unprivileged && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)
                _exit(3);
        }
        if (file_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {
                file_limit, file_limit
            };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 3 ? -1 : (code == 0 ? 1 : 0);
}
