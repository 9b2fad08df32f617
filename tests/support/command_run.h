// Runs the melodex binary with arguments, as a script would, and collects what it did.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // everything written to standard output
    std::string err;  // and to standard error
    // The first line of standard error, without its line end.
    std::string first_error_line() const;
};

struct CommandOptions {
    std::string working_folder;       // empty: the test's own
    std::vector<std::string> env;     // "NAME=value" added to the test's environment
    bool stdout_closed_pipe = false;  // standard output is a pipe whose reader has gone
    std::string stdout_path;          // when set, standard output goes to this file
    int stderr_fd = -1;               // when set, standard error goes there (a terminal, say)
    int stdin_fd = -1;                // when set, standard input comes from there, not /dev/null
};

// Options with only the working folder set.
CommandOptions in_folder(const std::string& folder);

// `arguments` come after the program name.
CommandResult run_melodex(const std::vector<std::string>& arguments,
                          const CommandOptions& options = {});
