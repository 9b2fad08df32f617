// What every part of the command line shares: the messages of a usage error, the version text
// and getopt_long's results turned into messages.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "melodex.h"

// Prints "melodex: ", the message and the pointer to --help ("Try 'melodex --help'.") on
// standard error; returns EXIT_USAGE.
int report_usage_error(const std::string& message);
// The command whose --help the pointer names: "melodex" until a command sets its own.
void set_usage_command(const char* command);
// The message for what getopt_long returned instead of an option ('?' or ':'), after the
// argument it stopped at; returns EXIT_USAGE.
int report_option_error(char** argv, int result);
// Writes `text` to standard output; returns EXIT_DONE, or EXIT_FAILED when it could not be
// written (a closed pipe, a full disk).
int print_text_and_end(const char* text);
// "melodex 1.5" and the licence line.
int print_version();
// "12,345": a count with its thousands grouped.
std::string grouped_number(long long value);
// One line on standard error: "melodex", the name of what failed and the reason.
void report_failure(const std::string& what, const std::string& reason);
// The system's reason for errno `error` ("No such file or directory").
std::string system_reason(int error);
// True when `value` is "title" (then `title` is set) or "artist".
bool parse_title_or_artist(const char* value, bool& title);

// The cache options every command and the full-screen program take, for their option tables.
enum CacheOption : int { OPTION_NO_CACHE = 400, OPTION_CACHE_FILE };
inline constexpr option NO_CACHE_OPTION = {"no-cache", no_argument, nullptr, OPTION_NO_CACHE};
inline constexpr option CACHE_FILE_OPTION = {"cache", required_argument, nullptr,
                                             OPTION_CACHE_FILE};
// The lines of --help that say what they do.
inline constexpr const char CACHE_OPTIONS_HELP[] =
    "      --no-cache          read every file; neither use nor fill the file cache\n"
    "      --cache=FILE        keep the file cache in FILE instead of\n"
    "                          ~/.cache/melodex/files.sqlite\n";
// Takes one of the cache options into `choice`: 1 when `option` was one, -1 after a usage
// error was reported (an empty FILE), 0 when it is another option.
int take_cache_option(int option, const char* value, CacheChoice& choice);
// A name on a line of text output: its bytes, each control byte as U+FFFD, so that it cannot
// break the line.
std::string shown_name(const std::string& name);
// A JSON string: valid UTF-8 (a byte that is not becomes U+FFFD), quotes, backslashes and
// control characters escaped.
std::string json_string(std::string_view text);
// Seconds with their milliseconds, "250.000", as the JSON and CSV outputs give a playing time.
std::string seconds_text(uint64_t milliseconds);
