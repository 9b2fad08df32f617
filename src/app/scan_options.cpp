/*
 * Reads the shared scan options and the folder names into ScanOptions, checks how they combine,
 * loads them into the global app and feeds the folders to the scanner. The calls belong in that
 * order: read, check, start, scan, end the progress. A caller brings its own options as a table
 * and a callback. The progress line shares standard error with the messages, so it is erased
 * before a failure is told. Finished lists go out through write_output, which holds stop signals
 * back while it writes.
 */
#include "app/scan_options.h"

#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "console/screen_flush.h"
#include "melodex.h"
#include "output/safe_file.h"
#include "tracks/path_pattern.h"

const char SCAN_OPTIONS_HELP[] =
    "  -f, --format=N          preset format N, 1 to 6 (default 2, \"artist - title.mp3\"):\n"
    "                            1 title - artist   3 (title)artist   5 (title)-artist\n"
    "                            2 artist - title   4 (artist)title   6 (artist)-title\n"
    "      --custom=FIRST,SECOND,THIRD\n"
    "                          a format of your own: the text before the first part,\n"
    "                          between the parts and after the second (\".mp3\" follows);\n"
    "                          write a comma in a text as \\, and a backslash as \\\\\n"
    "      --order=title|artist  which part comes first in a custom format (title)\n"
    "      --pattern=PATTERN   a path pattern over the folders below FOLDER and the name,\n"
    "                          as \"%artist%/%album%/%track% - %title%\" (also %year%,\n"
    "                          %skip%; see MANUAL.TXT)\n"
    "  -s, --sort=title|artist the order of the list (title)\n"
    "  -u, --underscores       turn underscores into spaces\n"
    "  -t, --tags              titles and artists from the files' tags first, the names\n"
    "                          as the fallback\n"
    "  -n, --no-recurse        only the folders named, not their sub-folders\n"
    "  -L, --follow-links      enter symbolic links to folders (no folder twice)\n"
    "  -a, --all-formats       list every audio format (.flac, .ogg, .m4a ...), not only .mp3\n";

// A colon marks the letter before it as taking a value. With the caller's "m:q0h" the whole string
// becomes ":f:s:utnLam:q0h", so a caller must not reuse these letters.
const char SCAN_SHORT_OPTIONS[] = "f:s:utnLa";

namespace {

// Starts at 256, above the value of any option letter, so that a long option without a letter
// cannot be taken for one.
enum ScanLongOption : int {
    OPTION_CUSTOM = 256,
    OPTION_ORDER,
    OPTION_PATTERN,
    SCAN_OPTION_END,
};
static_assert(SCAN_OPTION_END <= COMMAND_OPTION_BASE);

// Has no end entry of its own, since the caller's options are still to follow in
// scan_option_table.
constexpr option SCAN_OPTIONS[] = {
    {"format", required_argument, nullptr, 'f'},
    {"custom", required_argument, nullptr, OPTION_CUSTOM},
    {"order", required_argument, nullptr, OPTION_ORDER},
    {"pattern", required_argument, nullptr, OPTION_PATTERN},
    {"sort", required_argument, nullptr, 's'},
    {"underscores", no_argument, nullptr, 'u'},
    {"tags", no_argument, nullptr, 't'},
    {"no-recurse", no_argument, nullptr, 'n'},
    {"follow-links", no_argument, nullptr, 'L'},
    {"all-formats", no_argument, nullptr, 'a'},
    NO_CACHE_OPTION,
    CACHE_FILE_OPTION,
};

// The three substrings of --custom, split at commas; "\," is a comma and "\\" a backslash
// inside a substring, any other backslash stands for itself.
bool split_custom_format(const char* value, std::vector<std::string>& parts) {
    // Begins with one empty part and opens another at each plain comma, so empty parts count too:
    // ", - ," gives "", " - " and "".
    parts.assign(1, std::string());
    for (const char* at = value; *at; ++at) {
        // at[1] is at worst the closing NUL, so a backslash at the very end falls through and
        // stands for itself. "a\,b,c,d" gives "a,b", "c" and "d".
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

// The progress line on a terminal's standard error: the count, redrawn in place at most
// every 100 ms, erased before anything else is written there.
struct Progress {
    bool shown = false;
    std::chrono::steady_clock::time_point last_draw;
    size_t width = 0;  // characters of the line on screen
};
Progress progress;

// Called through the console's progress hook. The line starts with a carriage return and has no
// line end, so the next one is drawn over it.
void draw_progress() {
    auto now = std::chrono::steady_clock::now();
    if (now - progress.last_draw < std::chrono::milliseconds(100)) return;
    progress.last_draw = now;
    std::string line = grouped_number(app.track_count) + " tracks so far";
    std::string text = "\r" + line;
    // Blanks cover what is left of a longer line. The width keeps the widest line drawn, which is
    // what erasing has to cover.
    if (line.size() < progress.width) text.append(progress.width - line.size(), ' ');
    progress.width = line.size() > progress.width ? line.size() : progress.width;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progress.shown = true;
}

void erase_progress() {
    // Callers need not know whether a line is up: when none is, nothing is written, not even a
    // carriage return into a redirected standard error.
    if (!progress.shown) return;
    // For a width of 20 this is 22 characters: a carriage return, 20 blanks over the line, and a
    // return that leaves the cursor at its start.
    std::string text(progress.width + 2, ' ');
    text.front() = text.back() = '\r';
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    progress.shown = false;
    progress.width = 0;
}

// Writes one output through the safe writing; returns 1, or 0 after naming the failure (a
// closed pipe on standard output fails quietly: whoever read it has all they wanted).
int write_output_unstoppable(const std::string& path, const OutputWriter& writer, int& failures) {
    bool to_standard_output = path == "-";
    const std::string shown = to_standard_output ? "standard output" : path;
    OutputFile out;
    int opened = to_standard_output ? open_output_descriptor(out, STDOUT_FILENO)
                                    : open_output_file(out, path);
    if (!opened) {
        fail(failures, shown, open_reason(errno));
        return 0;
    }
    // The output is discarded and not closed as finished, because the writer stopped partway
    // through the list.
    if (!writer(out)) {
        discard_output_file(out);
        fail(failures, shown, "a title or an artist is too long for a list file");
        return 0;
    }
    // A write error is noticed here at the latest, with its number in out.error. A closed pipe can
    // arrive as EPIPE because run_scan ignores SIGPIPE; it gets no message but still counts, so
    // the exit status tells of it.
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

}  // namespace

// The zero entry must be last, as getopt_long finds the end of the table by it.
std::vector<option> scan_option_table(const std::vector<option>& own) {
    std::vector<option> table(std::begin(SCAN_OPTIONS), std::end(SCAN_OPTIONS));
    table.insert(table.end(), own.begin(), own.end());
    table.push_back(option{nullptr, 0, nullptr, 0});
    return table;
}

// Returns -1 when the option was taken, an exit status when its value is bad, and -2 when it
// belongs to the caller. Each option is judged alone here; combinations wait for
// check_scan_options, as the options may come in any order.
int take_scan_option(int option, ScanOptions& options) {
    bool title = true;
    switch (option) {
        case 'f': {
            const char* value = optarg;
            // Takes exactly one digit: "0" and "12" are refused, and an empty value fails on its
            // first character, before value[1] is looked at.
            if (value[0] < '1' || value[0] > '0' + FORMAT_PRESET_COUNT || value[1] != '\0')
                return report_usage_error(std::string("bad format number '") + value +
                                          "' (1 to 6, or --custom)");
            options.format = preset_format(FORMAT_PRESETS[value[0] - '1']);
            options.format_given = true;
            return -1;
        }
        case OPTION_CUSTOM: {
            std::vector<std::string> parts;
            if (!split_custom_format(optarg, parts))
                return report_usage_error("--custom takes three substrings: FIRST,SECOND,THIRD");
            // Without a text in between, nothing would mark where the first part ends. The outer
            // two may be empty: ", - ," gives the separator " - " and the suffix ".mp3".
            if (parts[1].empty())
                return report_usage_error("the second substring of --custom must not be empty");
            options.format.prefix = parts[0];
            options.format.separator = parts[1];
            options.format.suffix = parts[2] + ".mp3";
            options.custom_given = true;
            return -1;
        }
        case OPTION_PATTERN: {
            // Stores the pattern in the same format that --format and --custom fill; an empty
            // result means it was accepted.
            std::string problem = set_path_pattern(optarg, options.format);
            if (!problem.empty()) return report_usage_error("bad --pattern: " + problem);
            options.pattern_given = true;
            return -1;
        }
        case OPTION_ORDER:
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad --order '") + optarg +
                                          "' (title or artist)");
            // Kept apart from the format for now, because --order may come before --custom;
            // check_scan_options joins the two.
            options.title_first_order = title;
            options.order_given = true;
            return -1;
        case 's':
            if (!parse_title_or_artist(optarg, title))
                return report_usage_error(std::string("bad sort method '") + optarg +
                                          "' (title or artist)");
            options.sort_method = title ? SORT_BY_TITLE : SORT_BY_ARTIST;
            return -1;
        case 'u':
            options.underscores = true;
            return -1;
        case 't':
            options.tags = true;
            return -1;
        case 'n':
            options.with_subfolders = false;
            return -1;
        case 'L':
            options.follow_links = true;
            return -1;
        case 'a':
            options.all_formats = true;
            return -1;
        default: {
            int taken = take_cache_option(option, optarg, options.cache);
            // Translates the cache option's answer: above 0 it was taken, below 0 its value was
            // bad, and 0 means it is no cache option either.
            return taken > 0 ? -1 : taken < 0 ? EXIT_USAGE : -2;
        }
    }
}

int read_scan_command_line(int argc, char** argv, const std::vector<option>& own,
                           const char* own_short, int (*take)(int option, void* request),
                           void* request, ScanOptions& options) {
    const std::vector<option> table = scan_option_table(own);
    // The leading colon makes getopt return ':' for a missing value and '?' for an unknown option,
    // so that the two can be reported apart.
    const std::string short_options = std::string(":") + SCAN_SHORT_OPTIONS + own_short;
    // 0 makes glibc's getopt start afresh, whatever it has read before, and opterr turns its own
    // messages off, since report_option_error gives them.
    optind = 0;
    opterr = 0;
    for (;;) {
        int option = getopt_long(argc, argv, short_options.c_str(), table.data(), nullptr);
        if (option == -1) break;
        if (option == '?' || option == ':') return report_option_error(argv, option);
        int finished = take(option, request);
        if (finished >= 0) return finished;
    }
    // GNU getopt by default moves the words that are no options to the end, so "scan Music -t Old"
    // leaves both Music and Old here.
    for (int i = optind; i < argc; ++i)
        options.folders.emplace_back(argv[i]);
    return -1;
}

int check_scan_options(ScanOptions& options) {
    // These options write to the same options.format, so together the later one would silently
    // overwrite parts of the earlier one.
    if (options.format_given && options.custom_given)
        return report_usage_error("give either --format or --custom, not both");
    if (options.pattern_given && (options.format_given || options.custom_given))
        return report_usage_error("give --pattern alone, without --format or --custom");
    if (options.order_given && !options.custom_given)
        return report_usage_error("--order goes with --custom");
    // Presets and patterns carry their own order, so only a custom format takes it from --order,
    // or the default when that is not given.
    if (options.custom_given)
        options.format.name_order = options.title_first_order ? TITLE_FIRST : ARTIST_FIRST;
    return -1;
}

void start_scan(const ScanOptions& options, bool show_progress) {
    // Comes first, as a reset after the assignments would undo them.
    reset_app_state();
    app.search_format = options.format;
    app.convert_underscores = options.underscores;
    app.read_tags = options.tags;
    app.all_formats = options.all_formats;
    app.sort_method = options.sort_method;
    app.cache = options.cache;
    // Set whether or not the options were given, so that the defaults count as a choice too.
    app.format_chosen = app.format_confirmed = app.sort_chosen = 1;
    // Without a terminal there is no hook, so a log file gets no redrawn lines.
    if (show_progress && isatty(STDERR_FILENO)) {
        progress.last_draw = std::chrono::steady_clock::now();  // a short scan shows none
        console_set_progress_hook(draw_progress);
    }
}

// The scanner hands back the context it was given, which scan_folders sets to its ScanTells; the
// cast relies on that.
void tell_unreadable(const std::string& path, int error, void* context) {
    fail(static_cast<ScanTells*>(context)->failures, path, system_reason(error));
}

// Each path is followed by its end character, the last one too, so the text can be written out as
// it stands.
void keep_unmatched(const std::string& path, void* context) {
    auto& tells = *static_cast<ScanTells*>(context);
    tells.unmatched += path;
    tells.unmatched += tells.unmatched_end;
}

// Adds the folders in the order given, with counts adding up over them. One that fails is named
// and passed over, and scanned counts only those that succeeded.
void scan_folders(const ScanOptions& options, ScanTells& tells, FolderScanCounts& counts,
                  int& scanned) {
    int& failures = tells.failures;
    FolderScanExtras extras;
    extras.follow_links = options.follow_links;
    extras.on_unreadable = tell_unreadable;
    // Left unset unless asked for, so that no paths pile up in memory for nothing.
    if (tells.keep_unmatched) extras.on_unmatched = keep_unmatched;
    extras.context = &tells;
    for (const std::string& folder : options.folders) {
        if (!add_folder_to_list(folder, options.with_subfolders, &counts, &extras)) {
            fail(failures, folder, system_reason(errno));
            continue;
        }
        ++scanned;
    }
    // The cache's fault changes no answer, so it is told but is no failure of the run.
    if (!counts.cache_fault.empty()) {
        erase_progress();
        std::fputs(("melodex: " + counts.cache_fault + "\n").c_str(), stderr);
    }
}

void end_scan_progress() {
    // The hook goes first, so that nothing can redraw the line once it is erased.
    console_set_progress_hook(nullptr);
    erase_progress();
}

// The line is erased first, or the message would begin in the middle of it.
void fail(int& failures, const std::string& what, const std::string& reason) {
    erase_progress();
    report_failure(what, reason);
    ++failures;
}

// Only 1 takes the singular: 0 gives "0 tracks".
std::string plural(long long count, const char* one, const char* many) {
    return grouped_number(count) + " " + (count == 1 ? one : many);
}

// An open can be refused with no system error set; the text for error 0 would then speak of
// success.
std::string open_reason(int error) {
    return error == 0 ? "not a regular file" : system_reason(error);
}

// Blocks the three stop signals for the length of one output. A Ctrl+C meanwhile stays pending and
// takes effect when the former mask is put back, so it falls between two outputs and not inside
// one.
int write_output(const std::string& path, const OutputWriter& writer, int& failures) {
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, number);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    int written = write_output_unstoppable(path, writer, failures);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return written;
}
