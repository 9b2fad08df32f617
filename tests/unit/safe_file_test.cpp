/*
 * Writes through OutputFile and then looks at what is on the disk: the bytes, the permissions and
 * the names left in the folder. A file is opened, filled and then either closed, which puts the
 * new content in place, or discarded, which keeps the old. Tests on regular files use a scratch
 * folder of their own, and its list of names shows whether a temporary file stayed behind. Dropped
 * privileges and size limits apply in a child process, so they end with it and do not reach the
 * other tests.
 */
#include "output/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "unit/output_files.h"

namespace {

// Returns 0 when the file cannot be opened, and otherwise the answer of the close. Nothing is
// checked after output_text, so an error while writing has to be reported by close_output_file.
int write_whole(const std::string& path, const std::string& bytes) {
    OutputFile out;
    if (!open_output_file(out, path)) return 0;
    output_text(out, bytes);
    return close_output_file(out);
}

using Names = std::vector<std::string>;

TEST(SafeFile, NewFileGetsEveryByteAndTheUsualMode) {
    ScratchFolder folder;
    std::string bytes(300000, 'x');  // several buffers' worth
    // Different first and last bytes, so that a lost or shifted end cannot hide among equal ones.
    bytes[0] = 'a';
    bytes.back() = 'z';
    ASSERT_EQ(write_whole(folder.file("new.txt"), bytes), 1);
    EXPECT_EQ(read_file(folder.file("new.txt")), bytes);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the file must have mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(file_mode(folder.file("new.txt")), 0666 & ~mask);
    EXPECT_EQ(folder.names(), Names{"new.txt"});
}

// Lines built in place, plain pieces, single bytes and pieces longer than the buffer, over
// several buffers: every byte arrives in order, and the disk space taken ahead of the
// writing is cut off again, so the file is exactly as long as what was written.
TEST(SafeFile, ALargeFileGetsEveryPieceInOrderAndNoMore) {
    ScratchFolder folder;
    // Twice the size the new content is written up to, so old bytes left at the end would show in
    // the length.
    write_file(folder.file("big.txt"), std::string(40000000, 'o'));  // an older, longer file
    OutputFile out;
    ASSERT_EQ(open_output_file(out, folder.file("big.txt")), 1);
    std::string expected;
    for (int round = 0; expected.size() < 20000000; ++round) {
        // The number of dots runs from 0 to 96 and starts again, so the lines do not end at
        // regular places in the buffer.
        std::string line = "line " + std::to_string(round) + std::string(round % 97, '.') + "\n";
        // The line is copied straight into the space handed out, and output_advance then says how
        // many bytes were filled. The copy has to come between the two calls.
        char* at = output_room(out, line.size());
        line.copy(at, line.size());
        output_advance(out, line.size());
        expected += line;
        output_char(out, static_cast<char>('a' + round % 26));
        expected += static_cast<char>('a' + round % 26);
        if (round % 5000 == 0) {
            // Round 0 adds 700000 bytes and round 5000 adds 705000, each between short lines, so
            // the order around a long piece is tested too.
            std::string piece(700000 + static_cast<size_t>(round),
                              static_cast<char>('A' + round % 26));
            output_text(out, piece);
            expected += piece;
        }
    }
    ASSERT_EQ(close_output_file(out), 1);
    std::string written = read_file(folder.file("big.txt"));
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);  // no diff of megabytes on failure
    EXPECT_EQ(folder.names(), Names{"big.txt"});
}

TEST(SafeFile, ExistingFileIsReplacedAndKeepsItsPermissions) {
    ScratchFolder folder;
    write_file(folder.file("list.txt"), "an older and longer text");
    // Not a mode that 0666 gives under the common mask 022, which would be 0644, so a file created
    // afresh would be noticed.
    chmod(folder.file("list.txt").c_str(), 0640);
    ASSERT_EQ(write_whole(folder.file("list.txt"), "new"), 1);
    EXPECT_EQ(read_file(folder.file("list.txt")), "new");
    EXPECT_EQ(file_mode(folder.file("list.txt")), 0640u);
    EXPECT_EQ(folder.names(), Names{"list.txt"});
}

TEST(SafeFile, SymbolicLinksAreFollowedAndStayLinks) {
    ScratchFolder folder;
    write_file(folder.file("real.txt"), "old");
    // A relative target is looked up from the folder of the link, not from the working directory.
    ASSERT_EQ(symlink("real.txt", folder.file("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing.txt", folder.file("dangling.txt").c_str()), 0);

    ASSERT_EQ(write_whole(folder.file("link.txt"), "through the link"), 1);
    EXPECT_EQ(read_file(folder.file("real.txt")), "through the link");
    ASSERT_EQ(write_whole(folder.file("dangling.txt"), "created"), 1);
    EXPECT_EQ(read_file(folder.file("missing.txt")), "created");

    struct stat info {};
    // lstat describes the link itself, where stat would follow it. A new file moved over the link
    // would fail the check below.
    lstat(folder.file("link.txt").c_str(), &info);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    lstat(folder.file("dangling.txt").c_str(), &info);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(folder.names(), (Names{"dangling.txt", "link.txt", "missing.txt", "real.txt"}));
}

TEST(SafeFile, TargetsThatCannotBeWrittenFailAndLeaveNothing) {
    ScratchFolder folder;
    mkdir(folder.file("sub").c_str(), 0755);
    // A link to itself, which can never be resolved to a file.
    ASSERT_EQ(symlink("loop", folder.file("loop").c_str()), 0);
    for (const std::string& path :
         {folder.file("sub"), folder.file("sub/"), folder.file("no/such/folder/x.txt"),
          folder.file("loop"), std::string()}) {
        EXPECT_EQ(write_whole(path, "bytes"), 0) << path;
    }
    EXPECT_EQ(folder.names(), (Names{"loop", "sub"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("sub")));
}

TEST(SafeFile, AReadOnlyFolderRefusesTheFileAndKeepsTheOldOne) {
    ScratchFolder folder;
    write_file(folder.file("old.txt"), "old");
    // Without write permission on the folder no entry can be added or replaced in it. Root is not
    // bound by this, hence the unprivileged child.
    chmod(folder.path.c_str(), 0555);
    int result = run_in_child(
        [&] {
            return write_whole(folder.file("old.txt"), "new") == 0 &&
                   write_whole(folder.file("fresh.txt"), "new") == 0;
        },
        true);
    // Restored before the skip and the checks, so that it happens on each way out of the test.
    chmod(folder.path.c_str(), 0755);
    if (result < 0) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(folder.file("old.txt")), "old");
    EXPECT_EQ(folder.names(), Names{"old.txt"});
}

TEST(SafeFile, AFileWithoutWritePermissionIsNotReplaced) {
    ScratchFolder folder;
    // Lets the child create and rename files here, so a refusal can come only from the mode of the
    // file itself.
    chmod(folder.path.c_str(), 0777);  // the folder itself would take a new file
    write_file(folder.file("locked.txt"), "locked");
    chmod(folder.file("locked.txt").c_str(), 0444);
    int result =
        run_in_child([&] { return write_whole(folder.file("locked.txt"), "new") == 0; }, true);
    if (result < 0) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(folder.file("locked.txt")), "locked");
    EXPECT_EQ(folder.names(), Names{"locked.txt"});
}

// A file-size limit makes the disk "fill up" part way through the write.
TEST(SafeFile, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    ScratchFolder folder;
    write_file(folder.file("list.txt"), "the list as it was");
    // The child may write 100000 of 500000 bytes. run_in_child ignores the size signal, so the
    // write returns an error instead of ending the child.
    int result = run_in_child(
        [&] { return write_whole(folder.file("list.txt"), std::string(500000, 'y')) == 0; }, false,
        100000);
    if (result < 0) GTEST_SKIP() << "could not limit the file size";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(folder.file("list.txt")), "the list as it was");
    EXPECT_EQ(folder.names(), Names{"list.txt"});
    // Many buffers: the limit stops the space taken ahead and then a write on the way.
    result = run_in_child(
        [&] { return write_whole(folder.file("list.txt"), std::string(5000000, 'z')) == 0; }, false,
        2000000);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read_file(folder.file("list.txt")), "the list as it was");
    EXPECT_EQ(folder.names(), Names{"list.txt"});
}

TEST(SafeFile, DiscardKeepsTheOldFile) {
    ScratchFolder folder;
    write_file(folder.file("list.txt"), "kept");
    OutputFile out;
    ASSERT_EQ(open_output_file(out, folder.file("list.txt")), 1);
    output_text(out, "never used");
    // Takes the place of the close: the text written so far is dropped and the name keeps its old
    // content.
    discard_output_file(out);
    EXPECT_EQ(read_file(folder.file("list.txt")), "kept");
    EXPECT_EQ(folder.names(), Names{"list.txt"});
}

TEST(SafeFile, DevicesAreWrittenDirectlyAndTheirErrorsCaught) {
    // /dev/null takes any bytes, while each write to /dev/full fails as if the disk were full.
    EXPECT_EQ(write_whole("/dev/null", "gone"), 1);
    EXPECT_EQ(write_whole("/dev/full", "no room"), 0);
    // Less than one buffer: the error can only show when the bytes are handed over at close.
    OutputFile out;
    ASSERT_EQ(open_output_file(out, "/dev/full"), 1);
    output_char(out, 'x');
    EXPECT_EQ(close_output_file(out), 0);
}

TEST(SafeFile, PipesAreWrittenDirectly) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Gives the write end of the pipe a path, since the writer opens its target by name.
    std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    ASSERT_EQ(write_whole(path, "through the pipe"), 1);
    // With the last write end closed, a read from an empty pipe returns 0 instead of waiting, so
    // lost bytes fail the test and do not hang it.
    close(ends[1]);
    char bytes[64] = {};
    EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 16);
    EXPECT_EQ(std::string(bytes), "through the pipe");
    close(ends[0]);
}

TEST(SafeFile, APipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Writing to a pipe that has no reader raises SIGPIPE, which ends a process by default. The
    // call below has to return 0 instead.
    close(ends[0]);
    std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
    EXPECT_EQ(write_whole(path, "nobody listens"), 0);
    close(ends[1]);

    ScratchFolder folder;
    // Opening a fifo for writing normally waits until a reader opens it. None ever does here, so
    // the writer has to give up by itself.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0644), 0);
    EXPECT_EQ(write_whole(folder.file("fifo"), "would wait forever"), 0);
}

}  // namespace
