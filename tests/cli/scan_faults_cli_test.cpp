// "melodex scan" where writing fails: a read-only folder, a full device, a closed pipe. The
// failure is named with the system's reason, the status is 1 and an old file stays as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli_folder.h"
#include "support/command_run.h"

namespace {

class ScanFaults : public ::testing::Test {
  protected:
    CliFolder folder;
    std::string mounted;

    void SetUp() override {
        folder.write("music/Abba - Waterloo.mp3");
        folder.write("music/The Lanterns - Morning Rain.mp3");
    }
    void TearDown() override {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    }
    // A folder that may not be written, holding "old.txt": as root (whom permission bits do
    // not stop) a read-only tmpfs in a mount namespace of the test's own.
    void make_read_only_folder(const std::string& relative) {
        folder.write(relative + "/old.txt", "old");
        std::string path = folder.path(relative);
        if (geteuid() != 0) {
            ASSERT_EQ(chmod(path.c_str(), 0555), 0);
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "running as root without the right to mount a read-only tmpfs";
        mounted = path;
        folder.write(relative + "/old.txt", "old");
        ASSERT_EQ(mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
};

TEST_F(ScanFaults, ReadOnlyFolderKeepsItsFileAndTheOtherOutputsAreWritten) {
    make_read_only_folder("locked");
    CommandResult result = run_melodex(
        {"scan", "-q", "music", "--txt=locked/old.txt", "--csv=list.csv", "--dat=locked/new.dat"},
        in_folder(folder.root));
    EXPECT_EQ(result.status, 1);
    const char* reason = geteuid() == 0 ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(result.err, std::string("melodex: locked/old.txt: ") + reason +
                              "\nmelodex: locked/new.dat: " + reason + "\n");
    EXPECT_EQ(folder.read("locked/old.txt"), "old");
    EXPECT_FALSE(folder.exists("locked/new.dat"));
    EXPECT_EQ(folder.read("list.csv"),
              "title,artist\r\nMorning Rain,The Lanterns\r\nWaterloo,Abba\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path("locked")),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left behind";
}

TEST_F(ScanFaults, FullDeviceIsNamedWithItsReason) {
    CommandResult result =
        run_melodex({"scan", "-q", "music", "--html=/dev/full"}, in_folder(folder.root));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "melodex: /dev/full: No space left on device\n");
    // Standard output on the full device: the same, named as standard output.
    CommandOptions to_full = in_folder(folder.root);
    to_full.stdout_path = "/dev/full";
    CommandResult on_stdout = run_melodex({"scan", "-q", "music"}, to_full);
    EXPECT_EQ(on_stdout.status, 1);
    EXPECT_EQ(on_stdout.err, "melodex: standard output: No space left on device\n");
}

TEST_F(ScanFaults, ClosedPipeEndsQuietlyWithStatusOne) {
    CommandOptions closed = in_folder(folder.root);
    closed.stdout_closed_pipe = true;
    for (auto arguments :
         {std::vector<std::string>{"scan", "-q", "music"},
          std::vector<std::string>{"scan", "-q", "music", "--dat=-"},
          std::vector<std::string>{"info", MELODEX_TEST_DATA "/mpeg/cbr_plain.mp3"},
          std::vector<std::string>{"info", "--json", MELODEX_TEST_DATA "/mpeg/cbr_plain.mp3"}}) {
        SCOPED_TRACE(arguments.back());
        CommandResult result = run_melodex(arguments, closed);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
    }
    // The files named beside the pipe are written all the same.
    CommandResult result =
        run_melodex({"scan", "-q", "music", "--txt=-", "--csv=list.csv"}, closed);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(folder.exists("list.csv"));
}

}  // namespace
