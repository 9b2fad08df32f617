// The walk with folders read ahead against the plain walk, on generated trees: every name and
// every folder entered must come in the same order, with the same folders passed over, and
// nothing (no descriptor, no thread) may be left behind. Built and run under ThreadSanitizer
// too (./scripts/test --tsan).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tracks/folder_read_ahead.h"
#include "tracks/folder_walk.h"

namespace {

int count_entries(const char* folder) {
    DIR* listing = opendir(folder);
    if (!listing) return -1;
    int count = 0;
    while (readdir(listing))
        ++count;
    closedir(listing);
    return count - 3;  // ".", ".." and the listing's own descriptor or task
}

int open_descriptors() {
    return count_entries("/proc/self/fd");
}

int running_threads() {
    return count_entries("/proc/self/task") + 1;
}

// What a walk reported, in order: "name" for a name, "> depth name" for a folder entered,
// "! depth name errno" for one that could not be read, "~ depth name" for a link to a folder
// not followed.
struct Report {
    std::vector<std::string> lines;
    void (*also)(std::string_view name, Report& report) = nullptr;
    std::string root;
    std::string trigger;
    std::vector<std::string> gone;
    long asks_left = LONG_MAX;
    bool follow_links = false;
};

FolderWalkCallbacks recording(Report& report) {
    FolderWalkCallbacks callbacks;
    callbacks.on_name = [](std::string_view name, void* context) {
        auto& seen = *static_cast<Report*>(context);
        seen.lines.emplace_back(name);
        if (seen.also) seen.also(name, seen);
    };
    callbacks.on_folder = [](std::string_view name, int depth, void* context) {
        static_cast<Report*>(context)->lines.push_back("> " + std::to_string(depth) + " " +
                                                       std::string(name));
    };
    callbacks.keep_going = [](void* context) {
        return --static_cast<Report*>(context)->asks_left >= 0;
    };
    callbacks.on_unreadable = [](std::string_view name, int depth, int error, void* context) {
        static_cast<Report*>(context)->lines.push_back(
            "! " + std::to_string(depth) + " " + std::string(name) + " " + std::to_string(error));
    };
    callbacks.on_link_not_followed = [](std::string_view name, int depth, void* context) {
        static_cast<Report*>(context)->lines.push_back("~ " + std::to_string(depth) + " " +
                                                       std::string(name));
    };
    callbacks.follow_links = report.follow_links;
    callbacks.context = &report;
    return callbacks;
}

// Walks `root` with `threads` helpers (0: the plain walk); `finished` is what the walk
// returned.
std::vector<std::string> walk(const std::string& root, int threads, Report report = {},
                              bool* finished = nullptr) {
    int fd = open_folder_for_listing(root);
    EXPECT_GE(fd, 0) << root;
    if (fd < 0) return {};
    report.root = root;
    bool done = walk_folder_tree_ahead(fd, recording(report), threads);
    close(fd);
    if (finished) *finished = done;
    return report.lines;
}

// Where two reports part, for a readable message.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    auto line = [at](const std::vector<std::string>& lines) {
        return at < lines.size() ? "\"" + lines[at] + "\"" : std::string("(end)");
    };
    return "line " + std::to_string(at) + ": " + line(a) + " against " + line(b);
}

class ReadAheadTest : public ::testing::Test {
  protected:
    std::string root;
    std::mt19937 random{20240917};

    void SetUp() override {
        char pattern[] = "/tmp/melodex-ahead-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    int chance(int percent) { return static_cast<int>(random() % 100) < percent; }

    void file(int folder_fd, const std::string& name) {
        int fd = openat(folder_fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }

    // A random folder below `folder_fd`: names that are listed and names that are not,
    // sub-folders plain, hidden, read-only, unreadable, empty and named like a track,
    // symbolic links to folders (one back up, making a loop, and one to the top), to files
    // and to nothing.
    void fill(int folder_fd, int depth, int& folders_left) {
        int names = static_cast<int>(random() % 12);
        for (int n = 0; n < names; ++n)
            file(folder_fd, "t" + std::to_string(n) + (chance(90) ? " - x.mp3" : ".MP3"));
        if (chance(30)) file(folder_fd, "cover.jpg");
        if (chance(15)) {
            // Not in the top folder: followed, it would lead out of the tree.
            ASSERT_EQ(symlinkat(depth > 0 ? ".." : ".", folder_fd, "up"), 0);
            ASSERT_EQ(symlinkat("t0 - x.mp3", folder_fd, "link.mp3"), 0);
        }
        if (chance(5)) {
            ASSERT_EQ(symlinkat(root.c_str(), folder_fd, "top"), 0);
        }
        if (chance(5)) {
            ASSERT_EQ(symlinkat("nothing", folder_fd, "dangling"), 0);
        }
        // The top has a few, none hidden, so every tree is one worth walking.
        int subfolders = depth < 7 ? static_cast<int>(random() % 6) + (depth == 0 ? 3 : 0) : 0;
        for (int s = 0; s < subfolders && folders_left > 0; ++s, --folders_left) {
            std::string name = chance(10) && depth > 0
                                   ? ".hidden" + std::to_string(s)
                                   : "d" + std::to_string(s) + (chance(5) ? ".mp3" : "");
            ASSERT_EQ(mkdirat(folder_fd, name.c_str(), 0755), 0);
            int fd = openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            fill(fd, depth + 1, folders_left);
            close(fd);
            if (chance(8)) {
                ASSERT_EQ(fchmodat(folder_fd, name.c_str(), 0555, 0), 0);
            }
            if (chance(4)) {
                ASSERT_EQ(fchmodat(folder_fd, name.c_str(), 0, 0), 0);
            }
            if (chance(5)) {
                ASSERT_EQ(symlinkat(name.c_str(), folder_fd, ("to" + name).c_str()), 0);
            }
        }
    }

    void fill_root(int folders) {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fill(fd, 0, folders);
        close(fd);
    }
};

// Links are told, or followed into folders entered once (the walk's own order decides which
// link or folder comes first, and the read-ahead must keep to it).
TEST_F(ReadAheadTest, RandomTreesComeInTheOrderOfThePlainWalk) {
    for (int tree = 0; tree < 4; ++tree) {
        SCOPED_TRACE(tree);
        if (tree > 0) {
            TearDown();
            SetUp();
        }
        fill_root(400);
        for (bool follow_links : {false, true}) {
            SCOPED_TRACE(follow_links ? "links followed" : "links told");
            Report report;
            report.follow_links = follow_links;
            std::vector<std::string> plain = walk(root, 0, report);
            ASSERT_GT(plain.size(), 200u);
            const char* told = follow_links ? "! " : "~ ";  // dangling links, links not followed
            ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [&](const std::string& line) {
                return line.rfind(told, 0) == 0;
            }));
            // Counted after one walk with a helper: a sanitizer starts a thread of its own.
            std::vector<std::string> one = walk(root, 1, report);
            EXPECT_TRUE(one == plain) << "1 helper, " << first_difference(one, plain);
            int descriptors = open_descriptors(), threads = running_threads();
            for (int helpers : {2, 5, READ_AHEAD_THREADS}) {
                std::vector<std::string> ahead = walk(root, helpers, report);
                EXPECT_TRUE(ahead == plain)
                    << helpers << " helpers, " << first_difference(ahead, plain);
            }
            EXPECT_EQ(open_descriptors(), descriptors);
            EXPECT_EQ(running_threads(), threads);
        }
    }
}

// Wide folders read ahead more folders than the helpers may hold, and a folder of long
// names takes several reads to list.
TEST_F(ReadAheadTest, WideFoldersAndLongListings) {
    for (int a = 0; a < 3; ++a) {
        std::string group = root + "/g" + std::to_string(a);
        ASSERT_EQ(mkdir(group.c_str(), 0755), 0);
        for (int b = 0; b < 400; ++b) {
            std::string album = group + "/" + std::to_string(b);
            ASSERT_EQ(mkdir(album.c_str(), 0755), 0);
            if (b % 50 == 0) {
                int fd = open(album.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                file(fd, "only.mp3");
                close(fd);
            }
        }
    }
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int n = 0; n < 1500; ++n)
        file(fd, std::string(150, 'a' + n % 26) + std::to_string(n) + ".mp3");
    close(fd);
    std::vector<std::string> plain = walk(root, 0);
    ASSERT_EQ(plain.size(), 1500u + 3 + 3 * 400 + 3 * 8);
    for (int helpers : {1, READ_AHEAD_THREADS})
        EXPECT_EQ(walk(root, helpers), plain) << helpers << " helpers";
}

// Far deeper than a path may be long, with side folders every few levels that are entered
// only on the way back up: the folders kept open for them run out and are found again.
TEST_F(ReadAheadTest, TreeDeeperThanAnyPathWithFewFilesOpen) {
    constexpr int DEPTH = 2 * PATH_MAX / 3 + 10;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= DEPTH; ++level) {
        if (level % 40 == 0) {
            // Named by level, so the folder lists it before its way down or after it.
            std::string name = "s" + std::to_string(level);
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
            int side = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            file(side, "side " + std::to_string(level) + ".mp3");
            close(side);
        }
        ASSERT_EQ(mkdirat(fd, "dd", 0755), 0);
        int next = openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        if (level % 300 == 0) file(fd, "level " + std::to_string(level) + ".mp3");
    }
    close(fd);
    std::vector<std::string> plain = walk(root, 0);
    ASSERT_EQ(plain.size(), static_cast<size_t>(DEPTH + 2 * (DEPTH / 40) + DEPTH / 300));

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = open_descriptors() + 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    int before = open_descriptors();
    // One helper reads the way down first and the side folders last; four read them early.
    std::vector<std::string> one = walk(root, 1), four = walk(root, 4);
    int after = open_descriptors();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(one == plain) << one.size() << " lines, not " << plain.size();
    EXPECT_TRUE(four == plain) << four.size() << " lines, not " << plain.size();
}

// Folders taken away during the walk, farther ahead than the helpers read, are told and
// passed over as the plain walk tells and passes them over.
TEST_F(ReadAheadTest, FoldersTakenAwayAheadOfTheWalkAreToldAndSkipped) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int f = 0; f < 150; ++f) {
        char text[16];  // (std::string's + here trips a false warning of GCC 12)
        std::snprintf(text, sizeof text, "f%d", f);
        std::string name = text;
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int folder = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        file(folder, name + ".mp3");
        close(folder);
    }
    close(fd);
    std::vector<std::string> whole = walk(root, 0);
    ASSERT_EQ(whole.size(), 300u);
    // The first folder's name takes away the last fifty folders of the walk.
    Report report;
    report.trigger = whole[1];
    std::vector<std::string> expected(whole.begin(), whole.begin() + 200);
    for (size_t line = 200; line < whole.size(); line += 2) {
        report.gone.push_back(whole[line].substr(4));
        expected.push_back("! 1 " + report.gone.back() + " " + std::to_string(ENOENT));
    }
    report.also = [](std::string_view name, Report& seen) {
        if (name != seen.trigger) return;
        for (const std::string& gone : seen.gone)
            ASSERT_EQ(rename((seen.root + "/" + gone).c_str(), (seen.root + "/." + gone).c_str()),
                      0);
    };
    for (int helpers : {0, 2}) {
        EXPECT_EQ(walk(root, helpers, report), expected) << helpers << " helpers";
        for (const std::string& gone : report.gone)
            ASSERT_EQ(rename((root + "/." + gone).c_str(), (root + "/" + gone).c_str()), 0);
    }
}

// One stamp that took long (its helper put aside a while) is no network share: the stamps of
// the folders after it are still taken.
TEST_F(ReadAheadTest, OneSlowStampLeavesTheStampsOn) {
    int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);
    for (int folder = 0; folder < 6; ++folder) {
        std::string name = std::to_string(folder).insert(0, "d");
        ASSERT_EQ(mkdirat(top, name.c_str(), 0755), 0);
        int fd = openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int n = 0; n < 8; ++n)
            file(fd, std::to_string(n).append(".mp3"));
        close(fd);
    }
    close(top);
    struct Seen {
        int names = 0;
        int stamped = 0;
        std::atomic<bool> slowed{false};
    } seen;
    FolderWalkCallbacks callbacks;
    callbacks.context = &seen;
    callbacks.on_stamped_name = [](std::string_view, const ListedStamp* stamp, void* context) {
        auto& into = *static_cast<Seen*>(context);
        ++into.names;
        if (stamp) ++into.stamped;
    };
    callbacks.note_stamp = [](std::string_view, std::string_view, const FileStamp&, std::string&,
                              void* context) -> void* {
        auto& into = *static_cast<Seen*>(context);
        if (!into.slowed.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return nullptr;
    };
    // One helper: it takes the folders after the slow one only once that one is done.
    int fd = open_folder_for_listing(root);
    EXPECT_TRUE(walk_folder_tree_ahead(fd, callbacks, 1));
    close(fd);
    EXPECT_EQ(seen.names, 48);
    EXPECT_EQ(seen.stamped, 48);
}

// A walk stopped by `keep_going` has reported the start of the whole walk and leaves no
// descriptor open and no helper running.
// Where each file's stamp is a round trip (a network share), the walk waits for its folders,
// and more helpers are started to read them, up to those asked for; the walk is the same.
TEST_F(ReadAheadTest, FoldersSlowToReadBringMoreHelpers) {
    fill_root(40);
    struct Seen {
        std::vector<std::string> names;
        int most_threads = 0;
    };
    auto walk_slowly = [&](int threads) {
        Seen seen;
        FolderWalkCallbacks callbacks;
        callbacks.context = &seen;
        callbacks.on_stamped_name = [](std::string_view name, const ListedStamp*, void* context) {
            auto& into = *static_cast<Seen*>(context);
            into.names.emplace_back(name);
            into.most_threads = std::max(into.most_threads, running_threads());
        };
        callbacks.note_stamp = [](std::string_view, std::string_view, const FileStamp&,
                                  std::string&, void*) -> void* {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a round trip
            return nullptr;
        };
        int fd = open_folder_for_listing(root);
        EXPECT_TRUE(walk_folder_tree_ahead(fd, callbacks, threads));
        close(fd);
        return seen;
    };
    Seen plain = walk_slowly(0);
    walk(root, 1);  // before the threads are counted, as above
    int threads_before = running_threads();
    Seen helped = walk_slowly(16);
    EXPECT_EQ(helped.names, plain.names);
    EXPECT_GT(helped.most_threads, threads_before + 4);
    EXPECT_LE(helped.most_threads, threads_before + 16);
    EXPECT_EQ(running_threads(), threads_before);
}

TEST_F(ReadAheadTest, StoppedWalkLeavesNothingBehind) {
    fill_root(300);
    std::vector<std::string> whole = walk(root, 0);
    EXPECT_EQ(walk(root, 1), whole);  // as above, before the threads are counted
    int descriptors = open_descriptors(), threads = running_threads();
    for (long asks : {0L, 3L, 40L}) {
        SCOPED_TRACE(asks);
        Report report;
        report.asks_left = asks;
        bool finished = true;
        std::vector<std::string> part = walk(root, READ_AHEAD_THREADS, report, &finished);
        EXPECT_FALSE(finished);
        ASSERT_LT(part.size(), whole.size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(running_threads(), threads);
}

}  // namespace
