// What every part of the command line shares: the messages of a usage error, the version text
// and getopt_long's results turned into messages.
#pragma once

#include <string>

// Prints "melodex: ", the message and the pointer to --help on standard error; returns
// EXIT_USAGE.
int report_usage_error(const std::string& message);
// The message for what getopt_long returned instead of an option ('?' or ':'), after the
// argument it stopped at; returns EXIT_USAGE.
int report_option_error(char** argv, int result);
// Writes `text` to standard output; returns EXIT_DONE, or EXIT_FAILED when it could not be
// written (a closed pipe, a full disk).
int print_text_and_end(const char* text);
// "melodex 1.5" and the licence line.
int print_version();
