/*
 * Starts the program in a forked child with its three standard streams redirected, collects its
 * output through pipes and turns its end into one status number. run_melodex() prepares the
 * descriptors, run_child() installs them and becomes the program, and drain() reads until both
 * pipes end. Only then is the child waited for: waiting first would hang on a child blocked by a
 * full pipe.
 */
#include "support/command_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

std::string CommandResult::first_error_line() const {
    // Without a line end find() gives npos, and substr() then returns the whole text.
    return err.substr(0, err.find('\n'));
}

CommandOptions in_folder(const std::string& folder) {
    CommandOptions options;
    options.working_folder = folder;
    return options;
}

namespace {

// Runs in the child and never returns. The copies dup2 makes stay open across execv, while the
// O_CLOEXEC pipe ends behind them close there.
[[noreturn]] void run_child(const std::vector<std::string>& arguments,
                            const CommandOptions& options, int out_fd, int err_fd) {
    int in_fd = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(options.stderr_fd >= 0 ? options.stderr_fd : err_fd, STDERR_FILENO);
    // The test runner may ignore SIGPIPE; the program must meet the default, as from a shell.
    signal(SIGPIPE, SIG_DFL);
    if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0) _exit(127);
    // putenv keeps the pointer it is given, so each entry gets a copy of its own.
    for (const std::string& entry : options.env)
        putenv(strdup(entry.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MELODEX_BINARY));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(MELODEX_BINARY, argv.data());
    _exit(127);
}

// Reads both pipes in turn as data arrives, since a child blocked on a full one would never finish
// the other. A descriptor of -1 is skipped here and by poll.
void drain(int out_fd, int err_fd, CommandResult& result) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 0;
    for (pollfd& entry : fds)
        if (entry.fd >= 0) ++open_count;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

CommandResult run_melodex(const std::vector<std::string>& arguments,
                          const CommandOptions& options) {
    CommandResult result;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    int child_out = -1;
    if (!options.stdout_path.empty()) {
        // Opened before the child changes folder, so a relative path counts from the test's own
        // folder.
        child_out =
            open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (pipe2(out_pipe, O_CLOEXEC) == 0) {
        child_out = out_pipe[1];
        if (options.stdout_closed_pipe) {
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
    }
    pid_t pid = fork();
    if (pid == 0) run_child(arguments, options, child_out, err_pipe[1]);
    // The parent must drop its write ends, or the pipes would never report their end to drain().
    close(child_out);
    close(err_pipe[1]);
    drain(out_pipe[0], err_pipe[0], result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An ending by SIGPIPE, signal 13, gives 128 + 13 = 141.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
