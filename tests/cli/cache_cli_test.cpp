// The file cache as the commands use it: where it is made, that cached answers are the
// files' own, one line on a fault, two runs at once and a run killed mid-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_folder.h"
#include "support/command_run.h"

namespace fs = std::filesystem;

namespace {

// The MPEG fixtures, each copied `copies` times into the folder "music".
std::vector<std::string> music_files(const CliFolder& folder, int copies) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(MELODEX_TEST_DATA "/mpeg")) {
        if (entry.path().extension() != ".mp3") continue;
        std::string bytes = read_file(entry.path());
        // The copy number goes in front of the fixture's name, so two copies of "a.mp3" become
        // "music/0-a.mp3" and "music/1-a.mp3" and none overwrites another.
        for (int i = 0; i < copies; ++i) {
            std::string name =
                "music/" + std::to_string(i) + "-" + entry.path().filename().string();
            folder.write(name, bytes);
            paths.push_back(folder.path(name));
        }
    }
    // A directory is listed in no fixed order, so the paths are sorted to give the same command
    // line each time. The order is by text: with 20 copies, "10-a.mp3" comes before "2-a.mp3".
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Puts the command first, then the options, then the files: {"--json"} with two files gives info
// --json first.mp3 second.mp3. The options are taken by value because the list is built in place.
std::vector<std::string> info_arguments(const std::vector<std::string>& files,
                                        std::vector<std::string> options) {
    options.insert(options.begin(), "info");
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

CommandOptions with_env(std::vector<std::string> env) {
    CommandOptions options;
    options.env = std::move(env);
    return options;
}

// Returns "ok" for a sound database, otherwise the first problem found or an error text. The file
// is opened read-only, so a missing cache is reported as "cannot open" instead of being created by
// the check itself.
std::string integrity(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr);
        // The column text belongs to the statement, so it is copied into the answer before the
        // statement is finalized.
        answer = sqlite3_step(statement) == SQLITE_ROW
                     ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                     : sqlite3_errmsg(db);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

// Keeps just the permission bits, so that the file type does not enter the comparison with 0700.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

// Each case names an environment, the options and the one place where the cache must then appear.
// An empty XDG_CACHE_HOME counts as unset and falls back to HOME, and --cache wins over both
// variables.
TEST(FileCacheCommands, TheCacheIsMadeWhereXdgCacheHomeOrHomeSaysAndNotWithNoCache) {
    CliFolder folder;
    std::vector<std::string> files = music_files(folder, 1);
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> options;
        const char* made;  // relative to the folder; empty: no cache at all
    };
    const Case cases[] = {
        {{"XDG_CACHE_HOME=" + folder.path("xdg"), "HOME=" + folder.path("home")},
         {},
         "xdg/melodex/files.sqlite"},
        {{"XDG_CACHE_HOME=", "HOME=" + folder.path("home")},
         {},
         "home/.cache/melodex/files.sqlite"},
        {{"XDG_CACHE_HOME=" + folder.path("xdg"), "HOME=" + folder.path("home")},
         {"--cache=" + folder.path("own.sqlite")},
         "own.sqlite"},
        {{"XDG_CACHE_HOME=" + folder.path("xdg"), "HOME=" + folder.path("home")},
         {"--no-cache"},
         ""},
    };
    // The answer without a cache is the reference: a cached run has to print exactly the same
    // bytes.
    std::string expected = run_melodex(info_arguments(files, {"--no-cache"})).out;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.made);
        // Both trees go before each case, so a cache left by an earlier one can neither answer for
        // this one nor pass for the file it should have made.
        fs::remove_all(folder.path("xdg"));
        fs::remove_all(folder.path("home"));
        // With a cache in use, the first round starts without one and fills it; the second finds
        // the rows of the first. Both must print the same, with nothing on standard error.
        for (int round = 0; round < 2; ++round) {
            CommandResult result =
                run_melodex(info_arguments(files, test.options), with_env(test.env));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, expected);
        }
        if (test.made[0] == '\0') {
            EXPECT_FALSE(folder.exists("xdg"));
            EXPECT_FALSE(folder.exists("home/.cache"));
            continue;
        }
        EXPECT_EQ(integrity(folder.path(test.made)), "ok");
        std::string made = test.made;
        // The private mode is expected of the "melodex" directory only; "own.sqlite" lies directly
        // in the test folder, whose mode is not checked here.
        if (made.find("melodex/") != std::string::npos) {
            EXPECT_EQ(mode_of(fs::path(folder.path(test.made)).parent_path()), 0700u);
        }
    }
}

// 5000 bytes of '#' stand where the database belongs. The first run must still succeed with the
// right output, give its one line of warning and rename the file; the next run finds the path
// free, makes a sound cache there and is silent.
TEST(FileCacheCommands, ACacheThatIsNotADatabaseIsToldOnceAndMovedAside) {
    CliFolder folder;
    std::vector<std::string> files = music_files(folder, 1);
    folder.write("cache/melodex/files.sqlite", std::string(5000, '#'));
    CommandOptions options = with_env({"XDG_CACHE_HOME=" + folder.path("cache")});
    std::string expected = run_melodex(info_arguments(files, {"--no-cache"})).out;
    CommandResult spoiled = run_melodex(info_arguments(files, {}), options);
    EXPECT_EQ(spoiled.status, 0);
    EXPECT_EQ(spoiled.out, expected);
    EXPECT_EQ(spoiled.err, "melodex: " + folder.path("cache/melodex/files.sqlite") +
                               ": file is not a database; moved aside to " +
                               folder.path("cache/melodex/files.sqlite.damaged") +
                               "; working without the file cache\n");
    EXPECT_TRUE(folder.exists("cache/melodex/files.sqlite.damaged"));
    CommandResult next = run_melodex(info_arguments(files, {}), options);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.out, expected);
    EXPECT_EQ(integrity(folder.path("cache/melodex/files.sqlite")), "ok");
}

// Twenty copies of each fixture give both runs enough rows to overlap while they read and write
// the same cache. Neither may fail, print a lock error or answer differently from a run without a
// cache.
TEST(FileCacheCommands, TwoRunsAtOnceBothAnswerRightAndLeaveASoundCache) {
    CliFolder folder;
    std::vector<std::string> files = music_files(folder, 20);
    CommandOptions options = with_env({"XDG_CACHE_HOME=" + folder.path("cache")});
    std::string expected = run_melodex(info_arguments(files, {"--json", "--no-cache"})).out;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each thread writes its own element, and the results are read only after the join, so no
        // lock is needed.
        CommandResult results[2];
        std::thread other(
            [&] { results[1] = run_melodex(info_arguments(files, {"--json"}), options); });
        results[0] = run_melodex(info_arguments(files, {"--json"}), options);
        other.join();
        for (const CommandResult& result : results) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, expected);
        }
        EXPECT_EQ(integrity(folder.path("cache/melodex/files.sqlite")), "ok");
        // Every file changes, so the next round writes every row again.
        for (const std::string& file : files)
            utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
    }
}

// Starts melodex with standard output on a pipe and kills it with SIGKILL once it has
// written `bytes` bytes there (all of its output: it is then keeping its rows).
void run_and_kill_after(const std::vector<std::string>& arguments, const std::string& cache_home,
                        size_t bytes) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child sends its output into the pipe and sets the variable in its own environment, which
    // leaves the test process unchanged.
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(MELODEX_BINARY)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(MELODEX_BINARY, argv.data());
        // Reached only when execv fails. _exit ends the child at once, without running the exit
        // handlers or flushing the buffers it inherited from the test process.
        _exit(127);
    }
    // The parent must give up its copy of the write end: otherwise read would never report the end
    // of the output, and a child that stops early would leave the loop below waiting forever.
    close(out[1]);
    char buffer[65536];
    size_t seen = 0;
    while (seen < bytes) {
        // One read may return more than is still wanted, so `bytes` is a minimum: with 1, the loop
        // ends after whatever the first read brings.
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen += static_cast<size_t>(got);
    }
    // The kill comes before the read end is closed, so a child still writing is not ended by
    // SIGPIPE first. If the child has already exited, its process id stays reserved until waitpid,
    // so no other process can be hit.
    kill(child, SIGKILL);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

TEST(FileCacheCommands, ARunKilledMidWayLeavesACacheThatGivesRightAnswers) {
    CliFolder folder;
    std::vector<std::string> files = music_files(folder, 40);
    std::string cache_home = folder.path("cache");
    std::vector<std::string> arguments = info_arguments(files, {"--json"});
    std::string expected = run_melodex(info_arguments(files, {"--json", "--no-cache"})).out;
    // Killed after its first block of output, while it reads; then once all its output is
    // out, while it writes its rows.
    for (size_t bytes : {size_t{1}, expected.size()}) {
        // The new file times make rows from the previous pass stale, so the second run has rows to
        // write when it is killed.
        SCOPED_TRACE(bytes);
        for (const std::string& file : files)
            utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
        run_and_kill_after(arguments, cache_home, bytes);
        // Since the check does not create the file, this also requires that the cache exists by
        // the time the first output arrives.
        EXPECT_EQ(integrity(cache_home + "/melodex/files.sqlite"), "ok");
        // A full run over whatever the killed one left must neither complain nor print anything
        // that differs from the answer without a cache.
        CommandResult again = run_melodex(arguments, with_env({"XDG_CACHE_HOME=" + cache_home}));
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.out, expected);
    }
}

}  // namespace
