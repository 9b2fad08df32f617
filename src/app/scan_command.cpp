#include "app/scan_command.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "console/screen_flush.h"
#include "melodex.h"
#include "output/csv_report.h"
#include "output/dat_file.h"
#include "output/html_report.h"
#include "output/safe_file.h"
#include "output/txt_report.h"
#include "tracks/folder_scan.h"
#include "tracks/search_format.h"

namespace {

constexpr const char USAGE[] =
    "Usage: melodex scan [OPTION]... FOLDER...\n"
    "Scan the folders into one list of (title, artist) pairs, as F1 does, and write it.\n"
    "\n"
    "  -f, --format=N          preset format N, 1 to 6 (default 2, \"artist - title.mp3\"):\n"
    "                            1 title - artist   3 (title)artist   5 (title)-artist\n"
    "                            2 artist - title   4 (artist)title   6 (artist)-title\n"
    "      --custom=FIRST,SECOND,THIRD\n"
    "                          a format of your own: the text before the first part,\n"
    "                          between the parts and after the second (\".mp3\" follows);\n"
    "                          write a comma in a text as \\, and a backslash as \\\\\n"
    "      --order=title|artist  which part comes first in a custom format (title)\n"
    "  -s, --sort=title|artist the order of the list (title)\n"
    "  -u, --underscores       turn underscores into spaces\n"
    "  -n, --no-recurse        only the folders named, not their sub-folders\n"
    "  -a, --all-formats       list every audio format (.flac, .ogg, .m4a ...), not only .mp3\n"
    "  -m, --merge=FILE        read a .dat list file first, as F6 does (repeatable)\n"
    "      --txt=FILE          write the text report (F2)\n"
    "      --txt-layout=title|artist  the report's first column (title)\n"
    "      --html=FILE         write the HTML page (F3)\n"
    "      --dat=FILE          write the .dat list file (F5)\n"
    "      --csv=FILE          write a CSV file (title,artist)\n"
    "  -q, --quiet             no progress line and no summary\n"
    "  -h, --help              show this help and end\n"
    "\n"
    "FILE may be - for standard output (one output at most). With no output option the\n"
    "text report goes to standard output. Exit status: 0 done, 1 a folder, list file or\n"
    "output failed (each named on standard error), 2 a wrong command line.\n";

enum OutputKind : int { OUTPUT_TXT, OUTPUT_HTML, OUTPUT_DAT, OUTPUT_CSV, OUTPUT_KINDS };

int write_dat_output(OutputFile& out) {
    return write_dat_records(out);
}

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

// Each output in the order it is written, with its writer: the dialogs' own.
int (*const WRITERS[OUTPUT_KINDS])(OutputFile&) = {write_txt_output, write_html_output,
                                                   write_dat_output, write_csv_output};

// The output options come in the order of OutputKind.
enum LongOption : int {
    OPTION_TXT = 256,
    OPTION_HTML,
    OPTION_DAT,
    OPTION_CSV,
    OPTION_CUSTOM,
    OPTION_ORDER,
    OPTION_TXT_LAYOUT,
};
static_assert(OPTION_CSV - OPTION_TXT == OUTPUT_CSV - OUTPUT_TXT);

constexpr option SCAN_OPTIONS[] = {
    {"format", required_argument, nullptr, 'f'},
    {"custom", required_argument, nullptr, OPTION_CUSTOM},
    {"order", required_argument, nullptr, OPTION_ORDER},
    {"sort", required_argument, nullptr, 's'},
    {"underscores", no_argument, nullptr, 'u'},
    {"no-recurse", no_argument, nullptr, 'n'},
    {"all-formats", no_argument, nullptr, 'a'},
    {"merge", required_argument, nullptr, 'm'},
    {"txt", required_argument, nullptr, OPTION_TXT},
    {"txt-layout", required_argument, nullptr, OPTION_TXT_LAYOUT},
    {"html", required_argument, nullptr, OPTION_HTML},
    {"dat", required_argument, nullptr, OPTION_DAT},
    {"csv", required_argument, nullptr, OPTION_CSV},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct ScanRequest {
    SearchFormat format = preset_format(FORMAT_PRESETS[1]);
    bool format_given = false;
    bool custom_given = false;
    bool order_given = false;
    bool title_first_order = true;
    SortMethod sort_method = SORT_BY_TITLE;
    bool underscores = false;
    bool with_subfolders = true;
    bool all_formats = false;
    bool quiet = false;
    NameOrder txt_layout = TITLE_FIRST;
    std::vector<std::string> merges;
    std::vector<std::string> folders;
    bool wanted[OUTPUT_KINDS] = {};
    std::string paths[OUTPUT_KINDS];
};

// The three substrings of --custom, split at commas; "\," is a comma and "\\" a backslash
// inside a substring, any other backslash stands for itself.
bool split_custom_format(const char* value, std::vector<std::string>& parts) {
    parts.assign(1, std::string());
    for (const char* at = value; *at; ++at) {
        if (*at == '\\' && (at[1] == ',' || at[1] == '\\')) {
            parts.back() += *++at;
        } else if (*at == ',') {
            parts.emplace_back();
        } else {
            parts.back() += *at;
        }
    }
    return parts.size() == 3;
}

// Reads one option into the request; returns -1 to go on, or the exit status.
int take_option(int option, ScanRequest& request) {
    bool title = true;
    switch (option) {
        case 'f': {
            const char* value = optarg;
            if (value[0] < '1' || value[0] > '0' + FORMAT_PRESET_COUNT || value[1] != '\0')
                return report_usage_error(std::string("bad format number '") + value +
                                          "' (1 to 6, or --custom)");
            request.format = preset_format(FORMAT_PRESETS[value[0] - '1']);
            request.format_given = true;
            return -1;
        }
        case OPTION_CUSTOM: {
            std::vector<std::string> parts;
            if (!split_custom_format(optarg, parts))
                return report_usage_error("--custom takes three substrings: FIRST,SECOND,THIRD");
            if (parts[1].empty())
                return report_usage_error("the second substring of --custom must not be empty");
            request.format.prefix = parts[0];
            request.format.separator = parts[1];
            request.format.suffix = parts[2] + ".mp3";
            request.custom_given = true;
            return -1;
        }
        case OPTION_ORDER:
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad --order '") + optarg +
                                          "' (title or artist)");
            request.title_first_order = title;
            request.order_given = true;
            return -1;
        case 's':
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad sort method '") + optarg +
                                          "' (title or artist)");
            request.sort_method = title ? SORT_BY_TITLE : SORT_BY_ARTIST;
            return -1;
        case OPTION_TXT_LAYOUT:
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad --txt-layout '") + optarg +
                                          "' (title or artist)");
            request.txt_layout = title ? TITLE_FIRST : ARTIST_FIRST;
            return -1;
        case 'u':
            request.underscores = true;
            return -1;
        case 'n':
            request.with_subfolders = false;
            return -1;
        case 'a':
            request.all_formats = true;
            return -1;
        case 'm':
            request.merges.emplace_back(optarg);
            return -1;
        case 'q':
            request.quiet = true;
            return -1;
        case OPTION_TXT:
        case OPTION_HTML:
        case OPTION_DAT:
        case OPTION_CSV: {
            int kind = option - OPTION_TXT;
            request.wanted[kind] = true;
            request.paths[kind] = optarg;
            return -1;
        }
        case 'h':
            return print_text_and_end(USAGE);
        default:
            return EXIT_USAGE;
    }
}

// The checks that need the whole command line; returns -1 when it holds together.
int check_request(ScanRequest& request) {
    if (request.format_given && request.custom_given)
        return report_usage_error("give either --format or --custom, not both");
    if (request.order_given && !request.custom_given)
        return report_usage_error("--order goes with --custom");
    if (request.custom_given)
        request.format.name_order = request.title_first_order ? TITLE_FIRST : ARTIST_FIRST;
    if (request.folders.empty() && request.merges.empty())
        return report_usage_error("scan needs a folder (or a list file to merge)");
    bool any_output = false;
    int to_standard_output = 0;
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind) {
        if (!request.wanted[kind]) continue;
        any_output = true;
        if (request.paths[kind].empty())
            return report_usage_error("an output needs a file name (or - for standard output)");
        if (request.paths[kind] == "-") ++to_standard_output;
    }
    if (to_standard_output > 1)
        return report_usage_error("at most one output can go to standard output");
    if (!any_output) {
        request.wanted[OUTPUT_TXT] = true;
        request.paths[OUTPUT_TXT].assign(1, '-');
    }
    return -1;
}

// The progress line on a terminal's standard error: the count, redrawn in place at most
// every 100 ms, erased before anything else is written there.
struct Progress {
    bool shown = false;
    std::chrono::steady_clock::time_point last_draw;
    size_t width = 0;  // characters of the line on screen
};
Progress progress;

void draw_progress() {
    auto now = std::chrono::steady_clock::now();
    if (now - progress.last_draw < std::chrono::milliseconds(100)) return;
    progress.last_draw = now;
    std::string line = grouped_number(app.track_count) + " tracks so far";
    std::string text = "\r" + line;
    if (line.size() < progress.width) text.append(progress.width - line.size(), ' ');
    progress.width = line.size() > progress.width ? line.size() : progress.width;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progress.shown = true;
}

void erase_progress() {
    if (!progress.shown) return;
    std::string text(progress.width + 2, ' ');
    text.front() = text.back() = '\r';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progress.shown = false;
    progress.width = 0;
}

void fail(int& failures, const std::string& what, const std::string& reason) {
    erase_progress();
    report_failure(what, reason);
    ++failures;
}

std::string plural(long long count, const char* one, const char* many) {
    return grouped_number(count) + " " + (count == 1 ? one : many);
}

// The reason a list file or an output could not be opened.
std::string open_reason(int error) {
    return error == 0 ? "not a regular file" : system_reason(error);
}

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

void scan_folders(const ScanRequest& request, int& failures, FolderScanCounts& counts,
                  int& scanned) {
    for (const std::string& folder : request.folders) {
        if (!add_folder_to_list(folder, request.with_subfolders, &counts)) {
            fail(failures, folder, system_reason(errno));
            continue;
        }
        ++scanned;
    }
}

// Writes one output through the safe writing; returns 1, or 0 after naming the failure (a
// closed pipe on standard output fails quietly: whoever read it has all they wanted).
int write_output_unstoppable(int kind, const std::string& path, int& failures) {
    bool to_standard_output = path == "-";
    const std::string shown = to_standard_output ? "standard output" : path;
    OutputFile out;
    int opened = to_standard_output ? open_output_descriptor(out, STDOUT_FILENO)
                                    : open_output_file(out, path);
    if (!opened) {
        fail(failures, shown, open_reason(errno));
        return 0;
    }
    if (!WRITERS[kind](out)) {
        discard_output_file(out);
        fail(failures, shown, "a title or an artist is too long for a list file");
        return 0;
    }
    if (!close_output_file(out)) {
        if (to_standard_output && out.error == EPIPE) {
            ++failures;
        } else {
            fail(failures, shown, system_reason(out.error));
        }
        return 0;
    }
    return 1;
}

// Ctrl+C, SIGTERM or SIGHUP while an output is written take effect once it is closed, so no
// temporary file is left beside the target.
int write_output(int kind, const std::string& path, int& failures) {
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, number);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    int written = write_output_unstoppable(kind, path, failures);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

int run_scan(const ScanRequest& request) {
    // A reader that has gone away makes writes fail with EPIPE, which ends the run quietly,
    // instead of killing it halfway through an output file.
    std::signal(SIGPIPE, SIG_IGN);
    reset_app_state();
    app.search_format = request.format;
    app.convert_underscores = request.underscores;
    app.all_formats = request.all_formats;
    app.sort_method = request.sort_method;
    app.txt_layout = request.txt_layout;
    app.format_chosen = app.format_confirmed = app.sort_chosen = 1;
    if (!request.quiet && isatty(STDERR_FILENO)) {
        progress.last_draw = std::chrono::steady_clock::now();  // a short scan shows none
        console_set_progress_hook(draw_progress);
    }

    int failures = 0;
    int merged = 0;
    int scanned = 0;
    FolderScanCounts counts;
    merge_list_files(request, failures, merged);
    scan_folders(request, failures, counts, scanned);
    console_set_progress_hook(nullptr);
    erase_progress();
    if (!request.quiet) {
        std::string summary = plural(app.track_count, "track", "tracks") + " from " +
                              plural(scanned, "folder", "folders");
        if (merged > 0) summary += " and " + plural(merged, "list file", "list files");
        summary += ", " + plural(counts.unmatched, "name", "names") + " did not match the format\n";
        std::fputs(summary.c_str(), stderr);
    }
    // As the dialogs, which refuse an empty list, nothing is written for one: a folder
    // that is gone never replaces yesterday's catalogue with an empty one.
    if (!app.track_head) {
        std::fputs("melodex: the list is empty; nothing was written\n", stderr);
        return EXIT_FAILED;
    }
    for (int kind = 0; kind < OUTPUT_KINDS; ++kind)
        if (request.wanted[kind]) write_output(kind, request.paths[kind], failures);
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace

int run_scan_command(int argc, char** argv) {
    set_usage_command("melodex scan");
    ScanRequest request;
    optind = 0;
    opterr = 0;
    for (;;) {
        int option = getopt_long(argc, argv, ":f:s:unam:qh", SCAN_OPTIONS, nullptr);
        if (option == -1) break;
        if (option == '?' || option == ':') return report_option_error(argv, option);
        int finished = take_option(option, request);
        if (finished >= 0) return finished;
    }
    for (int i = optind; i < argc; ++i)
        request.folders.emplace_back(argv[i]);
    int finished = check_request(request);
    if (finished >= 0) return finished;
    return run_scan(request);
}
