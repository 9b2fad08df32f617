// The scan options that "melodex scan" and "melodex dups" share: one table, one parser and
// one scan. Each command adds its own options and outputs to these.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

#include "melodex.h"
#include "output/safe_file.h"
#include "tracks/folder_scan.h"
#include "tracks/search_format.h"

// What the scan options ask for, and the folders to scan.
struct ScanOptions {
    SearchFormat format = preset_format(FORMAT_PRESETS[1]);
    bool format_given = false;
    bool custom_given = false;
    bool pattern_given = false;
    bool order_given = false;
    bool title_first_order = true;
    SortMethod sort_method = SORT_BY_TITLE;
    bool underscores = false;
    bool tags = false;
    bool with_subfolders = true;
    bool follow_links = false;
    bool all_formats = false;
    CacheChoice cache;
    std::vector<std::string> folders;
};

// The help lines of the scan options, as each command's --help shows them.
extern const char SCAN_OPTIONS_HELP[];
// getopt_long's letters of the scan options (without the leading ':').
extern const char SCAN_SHORT_OPTIONS[];
// The long options' own codes run from 256 up to below this; a command's own start here.
inline constexpr int COMMAND_OPTION_BASE = 512;

// The scan options' table followed by a command's own `own` (without the closing zero entry),
// closed, for getopt_long.
std::vector<option> scan_option_table(const std::vector<option>& own);
// Reads one scan option into `options`: -1 to go on, -2 when `option` is none of the scan
// options, or the exit status (a usage error).
int take_scan_option(int option, ScanOptions& options);
// Reads a command line of the scan options and a command's own (`own`, and `own_short` for
// getopt_long's letters): `take` reads each option into `request` (-1 to go on, or the exit
// status); the words left are the folders to scan. Returns -1 when the line was read whole,
// else the exit status.
int read_scan_command_line(int argc, char** argv, const std::vector<option>& own,
                           const char* own_short, int (*take)(int option, void* request),
                           void* request, ScanOptions& options);
// The checks that need the whole command line; -1 when the options hold together.
int check_scan_options(ScanOptions& options);

// Empties the program state and sets it up for a scan by these options; with `progress`, a
// terminal's standard error shows the count of tracks while folders are scanned.
void start_scan(const ScanOptions& options, bool progress);
// What the scans tell besides their counts: each folder that could not be entered or read is
// a failure named on standard error; with `keep_unmatched`, the paths of the names that did
// not match are gathered, each ended by `unmatched_end`.
struct ScanTells {
    int& failures;
    bool keep_unmatched = false;
    char unmatched_end = '\n';
    std::string unmatched;
};
// Scans every folder into the list, telling `tells`. `scanned` counts the folders entered.
void scan_folders(const ScanOptions& options, ScanTells& tells, FolderScanCounts& counts,
                  int& scanned);
// Ends the progress line of the scan.
void end_scan_progress();
// Names a failure on standard error (after erasing the progress line) and counts it.
void fail(int& failures, const std::string& what, const std::string& reason);
// "1 track", "2,345 tracks".
std::string plural(long long count, const char* one, const char* many);
// The reason a list file or an output could not be opened.
std::string open_reason(int error);

// Writes the output of `writer` (1 done, 0 refused: a name too long for a list file) to
// `path` (- for standard output) through the safe writing. Ctrl+C, SIGTERM or SIGHUP while
// it is written take effect once it is closed, so no temporary file is left beside the
// target. Returns 1, or 0 after naming the failure (a closed pipe on standard output fails
// quietly: whoever read it has all they wanted).
using OutputWriter = std::function<int(OutputFile&)>;
int write_output(const std::string& path, const OutputWriter& writer, int& failures);
