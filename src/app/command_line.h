// The command line: the options of the full-screen program and the two commands of the
// command-line mode ("melodex scan", "melodex info").
#pragma once

// What the options ask of the full-screen program; main hands it on to the terminal.
struct ProgramOptions {
    bool no_mouse = false;  // -M, --no-mouse: mouse reporting is never turned on
};

// Exit statuses of every way the program ends.
inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;  // something could not be done; each failure was named
inline constexpr int EXIT_USAGE = 2;   // the command line itself was wrong

// Reads the command line. Returns -1 when the full-screen program is to start with `options`;
// otherwise the exit status of a run that is over already (--help, --version, a usage error,
// or a command of the command-line mode, which this runs).
int run_command_line(int argc, char** argv, ProgramOptions& options);
