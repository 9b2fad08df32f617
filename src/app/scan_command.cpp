/*
 * Turns the command line into one ScanRequest, checks it as a whole and then runs it: list files
 * are merged first, folders scanned next, and the summary, the unmatched paths and the outputs
 * written last. The tracks gather in the global app, from which the reports are written. While
 * options are read and checked, -1 means go on and 0 or more is an exit status that ends the run.
 * Once it is running, a bad file or folder is named and counted, the rest goes on, and the count
 * decides the exit status.
 */
#include "app/scan_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "app/scan_options.h"
#include "melodex.h"
#include "output/csv_report.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/safe_file.h"
#include "output/txt_report.h"
#include "tracks/folder_scan.h"

namespace {

// The scan options' lines come from SCAN_OPTIONS_HELP, between these two parts.
constexpr const char USAGE_HEAD[] =
    "Usage: melodex scan [OPTION]... FOLDER...\n"
    "Scan the folders into one list of (title, artist) pairs, as F1 does, and write it.\n"
    "\n";
constexpr const char USAGE_TAIL[] =
    "  -m, --merge=FILE        read a .dat list file first, as F6 does (repeatable)\n"
    "      --txt=FILE          write the text report (F2)\n"
    "      --txt-layout=title|artist  the report's first column (title)\n"
    "      --html=FILE         write the HTML page (F3)\n"
    "      --dat=FILE          write the .dat list file (F5)\n"
    "      --csv=FILE          write a CSV file (title,artist)\n"
    "      --unmatched=FILE    write the path of each name that did not match the format\n"
    "  -0, --null              end each of those paths with a NUL, not a line end\n"
    "  -q, --quiet             no progress line and no summary\n"
    "  -h, --help              show this help and end\n"
    "\n"
    "FILE may be - for standard output (one output at most). With no output option the\n"
    "text report goes to standard output. Exit status: 0 done, 1 a folder, list file or\n"
    "output failed (each named on standard error), 2 a wrong command line.\n";

// The values index WRITERS and the request's wanted and paths, so the orders must agree.
// OUTPUT_KINDS stays last, as it gives those arrays their size.
enum OutputKind : int { OUTPUT_TXT, OUTPUT_HTML, OUTPUT_DAT, OUTPUT_CSV, OUTPUT_KINDS };

// The one writer here whose own result can be 0. write_output then discards the output instead of
// closing it, and names the failure.
int write_dat_output(OutputFile& out) {
    return write_dat_records(out);
}

// The report gives no result of its own, so 1 sends write_output on to closing the file, where a
// write error is noticed.
int write_txt_output(OutputFile& out) {
    write_txt_report(out);
    return 1;
}

int write_html_output(OutputFile& out) {
    write_html_report(out);
    return 1;
}

int write_csv_output(OutputFile& out) {
    write_csv_report(out);
    return 1;
}

// The paths of --unmatched, gathered during the scan.
const std::string* unmatched_paths = nullptr;

// Writers are called with the output file alone, so the text reaches this one through
// unmatched_paths. run_scan must set that pointer first, and the string it points to must outlive
// the call.
int write_unmatched_output(OutputFile& out) {
    output_text(out, *unmatched_paths);
    return 1;
}

// Each output in the order it is written, with its writer: the dialogs' own.
int (*const WRITERS[OUTPUT_KINDS])(OutputFile&) = {write_txt_output, write_html_output,
                                                   write_dat_output, write_csv_output};

// The output options come in the order of OutputKind.
enum LongOption : int {
    // A static_assert in scan_options.cpp keeps COMMAND_OPTION_BASE at or above the end of the
    // numbers for --custom, --order and --pattern, so these values cannot collide with them.
    OPTION_TXT = COMMAND_OPTION_BASE,
    OPTION_HTML,
    OPTION_DAT,
    OPTION_CSV,
    OPTION_TXT_LAYOUT,
    OPTION_UNMATCHED,
};
// take_option subtracts OPTION_TXT to get an OutputKind, which works only while both enums run in
// step.
static_assert(OPTION_CSV - OPTION_TXT == OUTPUT_CSV - OUTPUT_TXT);

// Has no end entry: scan_option_table puts the shared scan options before these and the closing
// zero entry after them.
const std::vector<option> OWN_OPTIONS = {
    {"merge", required_argument, nullptr, 'm'},
    {"txt", required_argument, nullptr, OPTION_TXT},
    {"txt-layout", required_argument, nullptr, OPTION_TXT_LAYOUT},
    {"html", required_argument, nullptr, OPTION_HTML},
    {"dat", required_argument, nullptr, OPTION_DAT},
    {"csv", required_argument, nullptr, OPTION_CSV},
    {"unmatched", required_argument, nullptr, OPTION_UNMATCHED},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
};

// An output option given twice keeps its last path, while each --merge adds to the list. The
// folders are in scan.folders.
struct ScanRequest {
    ScanOptions scan;
    bool quiet = false;
    bool unmatched_wanted = false;
    std::string unmatched_path;
    char unmatched_end = '\n';
    NameOrder txt_layout = TITLE_FIRST;
    std::vector<std::string> merges;
    bool wanted[OUTPUT_KINDS] = {};
    std::string paths[OUTPUT_KINDS];
};

// Reads one option into the request; returns -1 to go on, or the exit status.
int take_option(int option, ScanRequest& request) {
    // The shared options have the first say. -2 means the option is not theirs and is looked up
    // below; any other value is already the answer.
    int taken = take_scan_option(option, request.scan);
    if (taken != -2) return taken;
    bool title = true;
    switch (option) {
        case OPTION_TXT_LAYOUT:
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad --txt-layout '") + optarg +
                                          "' (title or artist)");
            request.txt_layout = title ? TITLE_FIRST : ARTIST_FIRST;
            return -1;
        case 'm':
            request.merges.emplace_back(optarg);
            return -1;
        case OPTION_UNMATCHED:
            request.unmatched_wanted = true;
            request.unmatched_path = optarg;
            return -1;
        case '0':
            request.unmatched_end = '\0';
            return -1;
        case 'q':
            request.quiet = true;
            return -1;
        case OPTION_TXT:
        case OPTION_HTML:
        case OPTION_DAT:
        case OPTION_CSV: {
            // For --dat this is OPTION_DAT - OPTION_TXT = 2, which is OUTPUT_DAT.
            int kind = option - OPTION_TXT;
            request.wanted[kind] = true;
            request.paths[kind] = optarg;
            return -1;
        }
        case 'h':
            return print_text_and_end(
                (std::string(USAGE_HEAD) + SCAN_OPTIONS_HELP + CACHE_OPTIONS_HELP + USAGE_TAIL)
                    .c_str());
        default:
            return EXIT_USAGE;
    }
}

// The checks that need the whole command line; returns -1 when it holds together.
int check_request(ScanRequest& request) {
    // Besides checking, this puts the order of a custom format into the request, so it must run
    // before the scan.
    int finished = check_scan_options(request.scan);
    if (finished >= 0) return finished;
    // Tested here and not while reading, because -0 may stand before or after --unmatched.
    if (request.unmatched_end == '\0' && !request.unmatched_wanted)
        return report_usage_error("-0 goes with --unmatched");
    if (request.scan.folders.empty() && request.merges.empty())
        return report_usage_error("scan needs a folder (or a list file to merge)");
    bool any_output = false;
    // Counts each "-" among the outputs, that of --unmatched included: --csv=- with --unmatched=-
    // makes 2 and is refused, as the two texts would mix in one stream.
    int to_standard_output = 0;
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind) {
        if (!request.wanted[kind]) continue;
        any_output = true;
        if (request.paths[kind].empty())
            return report_usage_error("an output needs a file name (or - for standard output)");
        if (request.paths[kind] == "-") ++to_standard_output;
    }
    if (request.unmatched_wanted) {
        if (request.unmatched_path.empty())
            return report_usage_error("an output needs a file name (or - for standard output)");
        if (request.unmatched_path == "-") ++to_standard_output;
    }
    if (to_standard_output > 1)
        return report_usage_error("at most one output can go to standard output");
    // --unmatched does not count as an output here, so with it alone the text report still goes to
    // standard output. That default was not in the count above, so a "-" for --unmatched needs
    // this second test.
    if (!any_output) {
        request.wanted[OUTPUT_TXT] = true;
        request.paths[OUTPUT_TXT].assign(1, '-');
        if (request.unmatched_path == "-")
            return report_usage_error("at most one output can go to standard output");
    }
    return -1;
}

// ", 3 names did not match the format": a part of the summary, only where `count` is not 0.
void add_summary_part(std::string& summary, long long count, const char* one, const char* many) {
    if (count > 0) summary += ", " + plural(count, one, many);
}

// A file that cannot be opened is counted as a failure and skipped. A damaged one counts as a
// failure and as merged, because the records before the damage stay in the list: of three files,
// one missing and one damaged, merged is 2 and failures is 2.
void merge_list_files(const ScanRequest& request, int& failures, int& merged) {
    for (const std::string& path : request.merges) {
        std::FILE* file = open_dat_for_reading(path);
        if (!file) {
            fail(failures, path, open_reason(errno));
            continue;
        }
        int complete = merge_dat_records(file);
        std::fclose(file);
        ++merged;
        if (!complete) fail(failures, path, "the list file is damaged; read up to the damage");
    }
}

int run_scan(const ScanRequest& request) {
    // A reader that has gone away makes writes fail with EPIPE, which ends the run quietly,
    // instead of killing it halfway through an output file.
    std::signal(SIGPIPE, SIG_IGN);
    // Must come before the layout is set and the list files are merged, because it resets the app
    // state.
    start_scan(request.scan, !request.quiet);
    app.txt_layout = request.txt_layout;

    int failures = 0;
    int merged = 0;
    int scanned = 0;
    FolderScanCounts counts;
    // Holds a reference to failures, so what the scan's callbacks count lands in the same total as
    // merging and writing.
    ScanTells tells{failures, request.unmatched_wanted, request.unmatched_end, {}};
    merge_list_files(request, failures, merged);
    scan_folders(request.scan, tells, counts, scanned);
    // Takes the progress line away before the summary goes to the same standard error.
    end_scan_progress();
    if (!request.quiet) {
        // With 12 tracks, 2 folders and 1 list file this begins "12 tracks from 2 folders and 1
        // list file". Folders that failed are not in scanned.
        std::string summary = plural(app.track_count, "track", "tracks") + " from " +
                              plural(scanned, "folder", "folders");
        if (merged > 0) summary += " and " + plural(merged, "list file", "list files");
        // With tags asked for, how many gave their pair is the news, 0 included.
        if (request.scan.tags)
            summary += ", " + plural(counts.by_tags, "file", "files") + " by their tags";
        add_summary_part(summary, counts.unmatched, "name did not match the format",
                         "names did not match the format");
        add_summary_part(summary, counts.unreadable, "folder could not be read",
                         "folders could not be read");
        add_summary_part(summary, counts.links_not_followed, "linked folder not followed",
                         "linked folders not followed");
        summary += '\n';
        std::fputs(summary.c_str(), stderr);
    }
    // The unmatched names are the scan's own report, most wanted when the format took
    // nothing: they are written whether the list is empty or not.
    unmatched_paths = &tells.unmatched;
    if (request.unmatched_wanted)
        write_output(request.unmatched_path, write_unmatched_output, failures);
    // As the dialogs, which refuse an empty list, nothing is written for one: a folder
    // that is gone never replaces yesterday's catalogue with an empty one.
    if (!app.track_head) {
        std::fputs("melodex: the list is empty; nothing was written\n", stderr);
        return EXIT_FAILED;
    }
    // The outputs follow the order of OutputKind, whatever their order on the command line, and
    // one that fails does not keep the next from being written.
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind)
        if (request.wanted[kind]) write_output(request.paths[kind], WRITERS[kind], failures);
    // A failed merge or folder also gives EXIT_FAILED, even when each output was written.
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace

int run_scan_command(int argc, char** argv) {
    set_usage_command("melodex scan");
    ScanRequest request;
    // Captures nothing, so that it converts to the plain function pointer the reader takes; the
    // request travels as the void pointer instead.
    auto take = [](int option, void* context) {
        return take_option(option, *static_cast<ScanRequest*>(context));
    };
    // The request goes in twice: whole, for the callback, and its scan part, which receives the
    // folder names. In the letters, the colon says that -m takes a value.
    int finished =
        read_scan_command_line(argc, argv, OWN_OPTIONS, "m:q0h", take, &request, request.scan);
    if (finished >= 0) return finished;
    finished = check_request(request);
    if (finished >= 0) return finished;
    return run_scan(request);
}
