// Files that fight back: reports and list files written where they cannot be (/dev/full, a
// read-only folder, over a read-only file, onto a full filesystem), list and MP3 files read
// from what is no file (a folder, /dev/zero, a FIFO, a file that shrinks while it is read),
// and folder trees that are large, loop, refuse to be read or lie deeper than PATH_MAX.
// Each dialog runs in a child process with a deadline, so a hang fails the test instead of
// stopping the suite. As root, read-only places are read-only mounts (root ignores
// permission bits), made in a mount namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_loop.h"
#include "app/main_screen.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "console/screen.h"
#include "media/mpeg_dialog.h"
#include "melodex.h"
#include "output/dat_file.h"
#include "support/screen_fixture.h"
#include "support/track_list_check.h"
#include "tracks/folder_scan.h"
#include "tracks/search_format.h"
#include "tracks/track_list.h"

namespace {

namespace fs = std::filesystem;

// Every text the message box showed while the dialog ran (row 12 at each key read).
std::vector<std::string> box_lines;
void note_box_line(size_t) {
    std::string line = row_text(12);
    if (box_lines.empty() || box_lines.back() != line) box_lines.push_back(line);
}

bool box_showed(const std::string& text) {
    for (const std::string& line : box_lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool log_holds(const std::string& text) {
    for (const std::string& row : app.message_log.rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// Runs `body` in a child process that must end by itself. The child's result: 0 when its
// checks held, else the number of the first that failed (its reason is on standard error).
// -1 for a hang: a child still running after four minutes, far beyond what any check takes on
// a busy machine and within the suite's five-minute limit, so only a hang ever reaches it.
int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(240);
        int result = body();
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? -1 : 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int fail(int code, const std::string& why) {
    std::fprintf(stderr, "check %d failed: %s\n", code, why.c_str());
    return code;
}

// A temporary folder that is the working folder while the test runs; with `private_mounts`
// (as root) the test gets a mount namespace of its own, whose mounts end with it.
class FaultTest : public ::testing::Test {
  protected:
    std::string root;
    std::string saved_folder;
    bool can_mount = false;
    std::vector<std::string> mounted;

    void SetUp() override {
        char pattern[] = "/tmp/melodex-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        saved_folder = fs::current_path();
        fs::current_path(root);
        can_mount = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                    mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        start_fresh_screen();
    }
    void TearDown() override {
        console_set_script_hook(nullptr);
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            umount2(it->c_str(), MNT_DETACH);
        fs::current_path(saved_folder);
        std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
        [[maybe_unused]] int ignored = std::system(command.c_str());
    }

    void write(const std::string& relative, const std::string& bytes) const {
        std::ofstream(root + "/" + relative, std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(root + "/" + relative, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Every name below `relative` with its contents (folders as "/", links as their target),
    // for "as it was".
    std::map<std::string, std::string> contents(const std::string& relative) const {
        std::map<std::string, std::string> out;
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(root + "/" + relative, error)) {
            std::string name = fs::relative(entry.path(), root).string();
            if (entry.is_symlink()) {
                out[name] = "-> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                out[name] = "/";
            } else {
                out[name] = entry.is_regular_file() ? read(name) : "(special)";
            }
        }
        return out;
    }

    // A read-only folder holding `existing` (name, bytes): a read-only tmpfs as root, a
    // folder without write permission otherwise.
    void make_read_only_folder(const std::string& relative, const std::string& name,
                               const std::string& bytes) {
        std::string path = root + "/" + relative;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        if (geteuid() == 0) {
            if (!can_mount || mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
                GTEST_SKIP() << "running as root without the right to mount a read-only tmpfs";
            mounted.push_back(path);
            write(relative + "/" + name, bytes);
            ASSERT_EQ(mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        } else {
            write(relative + "/" + name, bytes);
            ASSERT_EQ(chmod(path.c_str(), 0555), 0);
        }
    }
    // A file that may not be written: mounted read-only over itself as root, mode 0444
    // otherwise.
    void make_read_only_file(const std::string& relative, const std::string& bytes) {
        write(relative, bytes);
        std::string path = root + "/" + relative;
        if (geteuid() == 0) {
            if (!can_mount || mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                    0)
                GTEST_SKIP() << "running as root without the right to bind-mount a file read-only";
            mounted.push_back(path);
        } else {
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        }
    }
    // A tiny filesystem (a tmpfs of two pages) holding `name`, with the rest filled up.
    void make_full_filesystem(const std::string& relative, const std::string& name,
                              const std::string& bytes) {
        std::string path = root + "/" + relative;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        if (!can_mount || mount("tmpfs", path.c_str(), "tmpfs", 0, "size=8k") != 0)
            GTEST_SKIP() << "needs root (a tmpfs of a few pages is mounted): skipped";
        mounted.push_back(path);
        write(relative + "/" + name, bytes);
        std::ofstream filler(path + "/filler", std::ios::binary);
        filler << std::string(4096 - bytes.size() % 4096, 'x');
    }
};

void fill_list(int tracks) {
    app.sort_method = SORT_BY_TITLE;
    app.sort_chosen = 1;
    for (int i = 0; i < tracks; ++i)
        add_track("Title number " + std::to_string(i) + std::string(40, 't'),
                  "Artist of track " + std::to_string(i) + std::string(40, 'a'));
}

struct Writer {
    const char* name;
    Command command;
    const char* before_name;  // keys before the file name
    const char* suffix;       // what the dialog appends to the typed name
    const char* success;
    const char* error;
};

const Writer WRITERS[] = {
    {"text report", CMD_GENERATE_TXT, "t", "", "Output File Created Successfully!",
     "**ERROR** Opening Output File!"},
    {"HTML report", CMD_GENERATE_HTML, "", "", "HTML Document Created Successfully!",
     "**ERROR** Opening Output File!"},
    {"DAT file", CMD_WRITE_DAT, "", ".dat", "Binary DAT file created successfully!",
     "**ERROR** Unable To Create File!"},
};

// Writes the list with `writer` under the typed `name`; checks that the error showed, no
// success line was logged and the folder `watched` is as it was.
void expect_failed_write(FaultTest& test, const Writer& writer, const std::string& typed,
                         const std::map<std::string, std::string>& before,
                         const std::function<std::map<std::string, std::string>()>& now) {
    SCOPED_TRACE(std::string(writer.name) + " to \"" + typed + writer.suffix + "\"");
    (void)test;
    int result = in_child([&] {
        fill_list(300);
        box_lines.clear();
        script_keys(std::string(writer.before_name) + typed + "\r\r\r");
        console_set_script_hook(note_box_line);
        dispatch_command(writer.command);
        if (!box_showed(writer.error)) return fail(1, "no error message box");
        if (log_holds(writer.success)) return fail(2, "the success line was logged");
        if (now() != before) return fail(3, "the folder changed");
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace

TEST_F(FaultTest, WritesToDevFullShowTheirErrorAndLogNothing) {
    ASSERT_EQ(symlink("/dev/full", (root + "/full.dat").c_str()), 0);
    auto now = [&] { return contents(""); };
    auto before = now();
    for (const Writer& writer : WRITERS)
        expect_failed_write(*this, writer, writer.suffix[0] ? "full" : "/dev/full", before, now);
}

TEST_F(FaultTest, WritesIntoAReadOnlyFolderLeaveItAsItWas) {
    make_read_only_folder("ro", "old", "the old file\n");
    if (IsSkipped()) return;
    write("ro.keep", "");
    ASSERT_TRUE(fs::exists(root + "/ro/old"));
    auto now = [&] { return contents("ro"); };
    auto before = now();
    for (const Writer& writer : WRITERS) {
        expect_failed_write(*this, writer, "ro/new", before, now);
        expect_failed_write(*this, writer, writer.suffix[0] ? "ro/old" : "ro/old", before, now);
    }
}

TEST_F(FaultTest, WritesOverAReadOnlyFileLeaveItAsItWas) {
    for (const Writer& writer : WRITERS) {
        std::string name = std::string("locked") + writer.suffix;
        make_read_only_file(name, "keep me\n");
        if (IsSkipped()) return;
        auto now = [&] { return contents(""); };
        expect_failed_write(*this, writer, "locked", now(), now);
        EXPECT_EQ(read(name), "keep me\n");
    }
}

TEST_F(FaultTest, WritesOntoAFullFilesystemLeaveTheOldFile) {
    make_full_filesystem("small", "report", "the report of yesterday\n");
    if (IsSkipped()) return;
    write("small.keep", "");
    for (const Writer& writer : WRITERS) {
        if (writer.suffix[0]) {
            ASSERT_EQ(
                rename((root + "/small/report").c_str(), (root + "/small/report.dat").c_str()), 0);
        }
        auto now = [&] { return contents("small"); };
        expect_failed_write(*this, writer, "small/report", now(), now);
        if (writer.suffix[0]) {
            ASSERT_EQ(
                rename((root + "/small/report.dat").c_str(), (root + "/small/report").c_str()), 0);
        }
    }
    EXPECT_EQ(read("small/report"), "the report of yesterday\n");
}

// F6 and F7 on what is no regular file, and on a file that shrinks while it is read: each
// ends by itself (a hang is a failure), and the list stays whole.
TEST_F(FaultTest, ReadingFromFoldersDevicesAndFifosNeverHangs) {
    ASSERT_EQ(mkdir((root + "/folder.dat").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/zero", (root + "/zero.dat").c_str()), 0);
    ASSERT_EQ(symlink("/dev/urandom", (root + "/random.dat").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo.dat").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
    const struct {
        Command command;
        const char* typed;
        const char* message;
    } cases[] = {
        {CMD_READ_DAT, "folder", "**ERROR** Can Not Find Specified .DAT file!"},
        {CMD_READ_DAT, "zero", "**ERROR** Can Not Find Specified .DAT file!"},
        {CMD_READ_DAT, "random", "**ERROR** Can Not Find Specified .DAT file!"},
        {CMD_READ_DAT, "fifo", "**ERROR** Can Not Find Specified .DAT file!"},
        {CMD_GET_MPEG_INFO, "folder", "**ERROR** Valid Frame Header Not Found!"},
        {CMD_GET_MPEG_INFO, "/dev/zero", "**ERROR** Valid Frame Header Not Found!"},
        {CMD_GET_MPEG_INFO, "/dev/urandom", "**ERROR** Valid Frame Header Not Found!"},
        {CMD_GET_MPEG_INFO, "fifo", "**ERROR** Valid Frame Header Not Found!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command == CMD_READ_DAT ? "F6 " : "F7 ") + c.typed);
        int result = in_child([&] {
            box_lines.clear();
            script_keys(std::string(c.typed) + "\r\rt\r\r");
            console_set_script_hook(note_box_line);
            dispatch_command(c.command);
            if (!box_showed(c.message))
                return fail(1, "no message \"" + std::string(c.message) + "\"");
            if (!track_list_fault().empty()) return fail(2, track_list_fault());
            return 0;
        });
        EXPECT_EQ(result, 0);
    }
}

namespace {

// The file the reader has open shrinks while the sort dialog (which F6 runs with the file
// open) waits for its key.
std::string shrinking_path;
void shrink_on_first_read(size_t values_read) {
    if (values_read == 7) {  // "long" ENTER ENTER read: the sort dialog waits
        [[maybe_unused]] int ignored = truncate(shrinking_path.c_str(), 4 + 3 * 1000 + 5);
    }
}

std::string dat_records(int count) {
    std::string out;
    out += static_cast<char>(count & 0xFF);
    out += static_cast<char>((count >> 8) & 0xFF);
    out += std::string(2, '\0');
    for (int i = 0; i < count; ++i) {
        char title = static_cast<char>('A' + i % 26);
        out += std::string("\1\0", 2) + title + std::string("\0\0", 2);
    }
    return out;
}

}  // namespace

TEST_F(FaultTest, AListFileThatShrinksWhileItIsReadKeepsWhatWasRead) {
    write("long.dat", dat_records(40000));
    shrinking_path = root + "/long.dat";
    int result = in_child([&] {
        box_lines.clear();
        script_keys("long\r\rt\r\r\r");
        console_set_script_hook([](size_t values_read) {
            shrink_on_first_read(values_read);
            note_box_line(values_read);
        });
        dispatch_command(CMD_READ_DAT);
        if (!box_showed("**ERROR** .DAT File Is Damaged!")) return fail(1, "no damage message");
        if (app.track_count != 26) return fail(2, "count " + std::to_string(app.track_count));
        if (!track_list_fault().empty()) return fail(3, track_list_fault());
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(FaultTest, AnMp3FileThatShrinksWhileF7ReadsItNeverHangs) {
    // A long chain of frames, cut and restored by another process while F7 runs again and
    // again: whatever the reader meets, it ends and shows a box or its message.
    std::string frame = std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0');
    std::string song;
    for (int i = 0; i < 2000; ++i)
        song += frame;
    write("song.mp3", song);
    const std::string path = root + "/song.mp3";
    pid_t cutter = fork();
    if (cutter == 0) {
        for (int i = 0;; ++i) {
            [[maybe_unused]] int ignored =
                truncate(path.c_str(), (i % 2) ? 417 * 3 + 100 : 417 * 2000);
            usleep(200);
        }
    }
    int result = in_child([&] {
        for (int run = 0; run < 200; ++run) {
            script_keys("song.mp3\r\r\r\r");
            dispatch_command(CMD_GET_MPEG_INFO);
        }
        return 0;
    });
    kill(cutter, SIGKILL);
    waitpid(cutter, nullptr, 0);
    EXPECT_EQ(result, 0);
}

namespace {

void prepare_scan() {
    app.search_format = preset_format(FORMAT_PRESETS[0]);  // "title - artist.mp3"
    app.format_chosen = app.format_confirmed = 1;
    app.sort_chosen = 1;
}

// The Add-To-List dialog on `typed` with sub-folders; returns the child's result after the
// checks: the success line, `tracks` tracks, an unbroken list, the working folder kept.
int scan_in_child(const std::string& typed, int tracks) {
    return in_child([&] {
        prepare_scan();
        std::string before = fs::current_path();
        script_keys(typed + "\ryn\r");
        run_add_to_list_dialog();
        if (!log_holds("Directory Processed Successfully!")) return fail(1, "no success line");
        if (app.track_count != tracks)
            return fail(2, "track count " + std::to_string(app.track_count) + ", not " +
                               std::to_string(tracks));
        if (!track_list_fault().empty()) return fail(3, track_list_fault());
        if (fs::current_path() != before) return fail(4, "the working folder changed");
        return 0;
    });
}

}  // namespace

TEST_F(FaultTest, ScanOfATreeWithThousandsOfFolders) {
    for (int a = 0; a < 50; ++a) {
        std::string top = root + "/tree/" + std::to_string(a);
        fs::create_directories(top);
        for (int b = 0; b < 60; ++b) {
            std::string folder = top + "/" + std::to_string(b);
            mkdir(folder.c_str(), 0755);
            if (b % 10 == 0)
                write("tree/" + std::to_string(a) + "/" + std::to_string(b) + "/Song " +
                          std::to_string(b) + " - Band " + std::to_string(a) + ".mp3",
                      "");
        }
    }
    EXPECT_EQ(scan_in_child("tree", 50 * 6), 0);
}

TEST_F(FaultTest, ScanOfASymlinkLoopEnds) {
    fs::create_directories(root + "/loop/a/b");
    write("loop/a/b/Deep - Down.mp3", "");
    ASSERT_EQ(symlink("..", (root + "/loop/a/b/up").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/loop/a/root").c_str()), 0);
    ASSERT_EQ(symlink("self", (root + "/loop/self").c_str()), 0);
    EXPECT_EQ(scan_in_child("loop", 1), 0);
}

TEST_F(FaultTest, ScanSkipsFoldersItMayNotReadAsAnOrdinaryUser) {
    fs::create_directories(root + "/locked/open");
    fs::create_directories(root + "/locked/closed/inner");
    write("locked/open/A - B.mp3", "");
    write("locked/closed/C - D.mp3", "");
    write("locked/closed/inner/E - F.mp3", "");
    // No read permission for anyone: its owner and others may pass through it but not list
    // it, and the owner's write bit keeps it from counting as read-only.
    ASSERT_EQ(chmod((root + "/locked/closed").c_str(), 0311), 0);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    int result = in_child([&] {
        // An ordinary user for whom the permission bits count.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return fail(9, "cannot become nobody");
        prepare_scan();
        script_keys(root + "/locked\ryn\r");
        run_add_to_list_dialog();
        if (!log_holds("Directory Processed Successfully!")) return fail(1, "no success line");
        if (app.track_count != 1) return fail(2, "count " + std::to_string(app.track_count));
        return 0;
    });
    chmod((root + "/locked/closed").c_str(), 0755);  // so the folder can be cleared away
    EXPECT_EQ(result, 0);
}

TEST_F(FaultTest, ScanOfAPathLongerThanPathMax) {
    // Made folder by folder from inside, as no single path may name the deepest one.
    std::string name(200, 'd');
    int fd = open(root.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "deep", 0755), 0);
    int current = openat(fd, "deep", O_DIRECTORY | O_RDONLY);
    close(fd);
    size_t depth = 0;
    for (; depth * (name.size() + 1) < 2 * PATH_MAX; ++depth) {
        ASSERT_EQ(mkdirat(current, name.c_str(), 0755), 0);
        int next = openat(current, name.c_str(), O_DIRECTORY | O_RDONLY);
        close(current);
        current = next;
    }
    int song = openat(current, "Bottom - Of The Tree.mp3", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(song, 0);
    close(song);
    close(current);
    EXPECT_EQ(scan_in_child("deep", 1), 0);
}
