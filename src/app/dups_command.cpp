/*
 * Finds files that give the same title and artist and reports them with one copy in each group
 * marked to keep. The command line is read into a DupsRequest and checked; then run_dups scans the
 * folders with a hook that collects the files, groups them, reads the audio facts of the grouped
 * ones and writes the chosen outputs. The report ties its parts together by index: a group is a
 * range of entries, an entry names a place in files, and media runs parallel to entries. While the
 * options are handled, -1 means go on and a result of 0 or more is the exit status to end with.
 */
#include "app/dups_command.h"

#include <getopt.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "app/scan_options.h"
#include "cache/cached_reads.h"
#include "media/media_file.h"
#include "media/media_read.h"
#include "media/mpeg_header.h"
#include "melodex.h"
#include "output/csv_report.h"
#include "output/safe_file.h"
#include "tracks/duplicate_groups.h"
#include "tracks/folder_scan.h"

namespace {

// The scan options' lines come from SCAN_OPTIONS_HELP, between these two parts.
constexpr const char USAGE_HEAD[] =
    "Usage: melodex dups [OPTION]... FOLDER...\n"
    "Scan the folders as melodex scan does and show each group of files that give the same\n"
    "(title, artist), with the facts to choose by and the copy to keep.\n"
    "\n";
constexpr const char USAGE_TAIL[] =
    "  -j, --json              one JSON object per group on a line instead of the text\n"
    "      --csv=FILE          write a CSV file, one row per file, instead of the text\n"
    "  -o, --others            only the paths of the files not marked to keep, one a line\n"
    "  -0, --null              with --others: end each path with a NUL byte, not a newline\n"
    "  -q, --quiet             no progress line and no summary\n"
    "  -h, --help              show this help and end\n"
    "\n"
    "FILE may be - for standard output (one output at most there). The copy to keep:\n"
    "lossless before lossy, then the higher average bit rate, the longer playing time, the\n"
    "larger file, the first met. Melodex never deletes, moves or changes a file.\n"
    "Exit status: 0 done (also with no duplicates), 1 a folder or a file could not be read\n"
    "(each named on standard error), 2 a wrong command line.\n";

// Helpers that read the facts: enough to keep the disk and the cores busy.
constexpr unsigned MOST_HELPERS = 4;

// --csv has no short letter, so it needs a number of its own for the switch in take_option.
enum LongOption : int { OPTION_CSV = COMMAND_OPTION_BASE };

// --merge is listed so that take_option can refuse it with a message that says why.
const std::vector<option> OWN_OPTIONS = {
    {"merge", required_argument, nullptr, 'm'},
    {"json", no_argument, nullptr, 'j'},
    {"csv", required_argument, nullptr, OPTION_CSV},
    {"others", no_argument, nullptr, 'o'},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
};

struct DupsRequest {
    ScanOptions scan;
    bool json = false;
    bool others = false;
    bool nul = false;
    bool quiet = false;
    // Kept apart from csv_path so that check_request can tell --csv with an empty name from no
    // --csv at all.
    bool csv = false;
    std::string csv_path;
};

int take_option(int option, DupsRequest& request) {
    // The scan options get the first look. -2 means the option is not one of theirs; any other
    // result goes straight back to the caller.
    int taken = take_scan_option(option, request.scan);
    if (taken != -2) return taken;
    switch (option) {
        case 'm':
            return report_usage_error("dups takes no --merge: a list file holds no files");
        case 'j':
            request.json = true;
            return -1;
        case OPTION_CSV:
            request.csv = true;
            request.csv_path = optarg;
            return -1;
        case 'o':
            request.others = true;
            return -1;
        case '0':
            request.nul = true;
            return -1;
        case 'q':
            request.quiet = true;
            return -1;
        case 'h':
            return print_text_and_end(
                (std::string(USAGE_HEAD) + SCAN_OPTIONS_HELP + CACHE_OPTIONS_HELP + USAGE_TAIL)
                    .c_str());
        default:
            return EXIT_USAGE;
    }
}

// Checks what no single option can show by itself. run_dups relies on it: it writes either JSON or
// the bare paths and would pass over the second if both were set.
int check_request(DupsRequest& request) {
    int finished = check_scan_options(request.scan);
    if (finished >= 0) return finished;
    if (request.scan.folders.empty()) return report_usage_error("dups needs a folder");
    if (request.csv && request.csv_path.empty())
        return report_usage_error("an output needs a file name (or - for standard output)");
    if (request.nul && !request.others) return report_usage_error("-0 goes with --others");
    // Adds the flags up as 0 or 1: --json with --csv=- gives 2 and is refused, --json with
    // --csv=dups.csv gives 1 and writes both.
    int to_standard_output =
        request.json + request.others + (request.csv && request.csv_path == "-");
    if (to_standard_output > 1)
        return report_usage_error("at most one output can go to standard output");
    return -1;
}

// One group of the report: its files are entries[first, first + count).
struct DupGroup {
    size_t first = 0;
    size_t count = 0;
    // Counted from first: with first = 2 and keep = 1, the copy to keep is entries[3].
    size_t keep = 0;  // of the group's own files
    bool lengths_differ = false;
};

struct DupReport {
    std::vector<PairedFile> files;  // every file the scan took, in its order
    // The facts the scan had already (a row of the file cache held them), by file index.
    std::vector<std::pair<size_t, MediaFile>> scanned;
    // Each value is an index into files; media[n] holds the facts for entries[n].
    std::vector<size_t> entries;   // the files in groups, in the report's order
    std::vector<MediaFile> media;  // what was read of each entry
    std::vector<DupGroup> groups;
};

// The scan's hook; `context` is the DupReport to fill.
void keep_scanned_file(const ScannedFile& file, void* context) {
    auto& report = *static_cast<DupReport*>(context);
    // files.size() is read before the push_back below, so it is the index this file is about to
    // get; the other order would tie the facts to the next file. Indexes therefore rise through
    // scanned, which the search in scanned_facts needs. Facts in another state than READ_DONE are
    // left out, and the file is read again if it ends up in a group.
    if (file.media && file.media->facts_state == READ_DONE)
        report.scanned.emplace_back(report.files.size(), *file.media);
    report.files.push_back(
        paired_file(file.path, file.title, file.artist, app.convert_underscores));
}

// A binary search over the rising indexes in scanned. lower_bound stops at the first index not
// below the wanted one, so it still has to be compared; null means the scan gave no facts for this
// file. The pointer leads into the report and holds as long as scanned is not changed.
const MediaFile* scanned_facts(const DupReport& report, size_t index) {
    auto found = std::lower_bound(report.scanned.begin(), report.scanned.end(), index,
                                  [](const std::pair<size_t, MediaFile>& known, size_t wanted) {
                                      return known.first < wanted;
                                  });
    return found != report.scanned.end() && found->first == index ? &found->second : nullptr;
}

// Reads the facts of the files in groups that the scan did not give, through the file cache
// unless it is turned off or failed in the scan; a fault of its own is told in one line.
void read_grouped_facts(DupReport& report) {
    report.media.resize(report.entries.size());
    std::vector<std::string> paths;
    // The entry each path belongs to. With entries 4, 9, 7 and facts known for 9, paths gets files
    // 4 and 7 and places gets 0 and 2, so that read[1] ends up in media[2].
    std::vector<size_t> places;
    for (size_t entry = 0; entry < report.entries.size(); ++entry) {
        if (const MediaFile* known = scanned_facts(report, report.entries[entry])) {
            report.media[entry] = *known;
            continue;
        }
        paths.push_back(report.files[report.entries[entry]].path);
        places.push_back(entry);
    }
    // With all facts known from the scan, the cache is not even opened.
    if (paths.empty()) return;
    FileCache cache;
    // When the cache is turned off or has failed, it stays unopened and the calls below are made
    // all the same.
    if (app.cache.use && !app.cache.failed) cache_open_chosen(cache, app.cache.file);
    std::vector<MediaFile> read(paths.size());
    std::vector<int> opened;
    std::vector<CacheRow> fresh;
    // A single file needs no helper. hardware_concurrency may give 0 when it cannot tell, which
    // the clamp raises to 1; 16 cores give 4.
    int helpers =
        paths.size() < 2
            ? 0
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, MOST_HELPERS));
    read_media_files_cached(cache, paths, 0, MEDIA_FACTS, read, opened, helpers, fresh);
    cache_write(cache, {}, fresh);
    cache_close(cache);
    // Looked at only after the write and the close, so that a fault met there is told too. It does
    // not count as a failure of the command.
    if (!cache.fault.empty()) {
        app.cache.failed = true;
        std::fprintf(stderr, "melodex: %s\n", cache.fault.c_str());
    }
    for (size_t j = 0; j < places.size(); ++j)
        report.media[places[j]] = std::move(read[j]);
}

// Groups the files, reads the facts of those in groups and marks the copies to keep.
void build_report(DupReport& report) {
    std::vector<std::vector<size_t>> groups = duplicate_groups(report.files, app.sort_method);
    for (const std::vector<size_t>& group : groups) {
        // first is the length of entries before the group's own files are appended, so the groups
        // lie one after another: {4, 9} and {2, 7, 8} give first 0, count 2 and first 2, count 3.
        report.groups.push_back(DupGroup{report.entries.size(), group.size()});
        report.entries.insert(report.entries.end(), group.begin(), group.end());
    }
    // Has to stand between the two loops: media is sized from the finished entries, and the choice
    // of the copy to keep needs the facts.
    read_grouped_facts(report);
    std::vector<const MediaFile*> members;
    // The pointers in members stay valid because media is no longer resized. They are in the
    // group's order, so the position copy_to_keep returns is also the position within the group.
    for (DupGroup& group : report.groups) {
        members.clear();
        for (size_t i = 0; i < group.count; ++i)
            members.push_back(&report.media[group.first + i]);
        group.keep = copy_to_keep(members.data(), members.size());
        group.lengths_differ = lengths_differ(members.data(), members.size());
    }
}

const std::string& entry_path(const DupReport& report, size_t entry) {
    return report.files[report.entries[entry]].path;
}

// The title and artist a group shows: those of its first file, as the list keeps them.
const PairedFile& group_pair(const DupReport& report, const DupGroup& group) {
    return report.files[report.entries[group.first]];
}

// Fills up with blanks to `width` bytes, in front of the text when `right` is set. Longer text is
// not cut: a wide value pushes its line out instead of losing digits.
std::string padded(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) return text;
    std::string result;
    if (right) result.append(width - text.size(), ' ');
    result += text;
    if (!right) result.append(width - text.size(), ' ');
    return result;
}

// Goes through the format numbers below AUDIO_FORMAT_COUNT, so a new format with a longer name
// widens the column by itself.
size_t format_name_width() {
    size_t width = 0;
    for (int format = 0; format < AUDIO_FORMAT_COUNT; ++format)
        width = std::max(width, std::strlen(audio_format_name(static_cast<AudioFormat>(format))));
    return width;
}

// A file's line: the mark, the facts in columns (blank where none were read), the path.
std::string text_line(const DupReport& report, const DupGroup& group, size_t i) {
    static const size_t format_width = format_name_width();
    const MediaFile& file = report.media[group.first + i];
    bool facts = has_audio_facts(file);
    // Both texts are 8 characters wide, which keeps the columns in line.
    std::string line = i == group.keep ? "  keep  " : "        ";
    // A file without facts still gets the full width in blanks, so that its size and path stay
    // under those of the others.
    auto column = [&](const std::string& text, size_t width, bool right) {
        line += padded(facts ? text : std::string(), width, right);
        line += "  ";
    };
    column(audio_format_name(file.facts.format), format_width, false);
    column(std::to_string(file.facts.bit_rate) + " kbit/s", 11, true);
    column(std::to_string(file.facts.sampling_rate) + " Hz", 9, true);
    column(std::to_string(file.facts.channels) + " ch", 5, true);
    column(format_playing_time(file.facts.milliseconds / 1000), 6, true);
    // The size comes from the file's stamp and not from the audio facts, so it is shown even where
    // those are blank.
    line += padded(grouped_number(static_cast<long long>(file.stamp.size)), 13, true) + "  ";
    line += shown_name(entry_path(report, group.first + i));
    line += '\n';
    return line;
}

int write_text(OutputFile& out, const DupReport& report) {
    for (size_t g = 0; g < report.groups.size(); ++g) {
        const DupGroup& group = report.groups[g];
        const PairedFile& pair = group_pair(report, group);
        // The blank line goes before each group but the first, so the report does not end with
        // one.
        std::string head = g > 0 ? "\n" : "";
        head += shown_name(pair.title);
        head += " - ";
        head += shown_name(pair.artist);
        head += " (" + grouped_number(static_cast<long long>(group.count)) + " files";
        if (group.lengths_differ) head += ", lengths differ";
        head += ")\n";
        output_text(out, head);
        for (size_t i = 0; i < group.count; ++i)
            output_text(out, text_line(report, group, i));
    }
    return 1;
}

int write_json(OutputFile& out, const DupReport& report) {
    for (const DupGroup& group : report.groups) {
        const PairedFile& pair = group_pair(report, group);
        std::string line =
            "{\"title\":" + json_string(pair.title) + ",\"artist\":" + json_string(pair.artist) +
            ",\"lengths_differ\":" + (group.lengths_differ ? "true" : "false") + ",\"files\":[";
        for (size_t i = 0; i < group.count; ++i) {
            const MediaFile& file = report.media[group.first + i];
            const AudioFacts& facts = file.facts;
            bool known = has_audio_facts(file);
            // Unknown facts become null rather than 0, so each file has the same keys and a reader
            // can tell "not read" from a real value.
            auto fact = [&](const std::string& text) { return known ? text : "null"; };
            line += i > 0 ? ",{" : "{";
            line += "\"path\":" + json_string(entry_path(report, group.first + i)) +
                    ",\"format\":" + fact(json_string(audio_format_name(facts.format))) +
                    ",\"bit_rate\":" + fact(std::to_string(facts.bit_rate)) +
                    ",\"sampling_rate\":" + fact(std::to_string(facts.sampling_rate)) +
                    ",\"channels\":" + fact(std::to_string(facts.channels)) +
                    ",\"seconds\":" + fact(seconds_text(facts.milliseconds)) +
                    ",\"size\":" + std::to_string(file.stamp.size) +
                    ",\"keep\":" + (i == group.keep ? "true" : "false") + "}";
        }
        line += "]}\n";
        output_text(out, line);
    }
    return 1;
}

int write_csv(OutputFile& out, const DupReport& report) {
    output_text(out,
                "group,title,artist,keep,format,bit_rate,sampling_rate,channels,seconds,size,"
                "path\r\n");
    // CSV cannot nest, so each row repeats its group's number, counted from 1, with the title and
    // artist.
    for (size_t g = 0; g < report.groups.size(); ++g) {
        const DupGroup& group = report.groups[g];
        const PairedFile& pair = group_pair(report, group);
        for (size_t i = 0; i < group.count; ++i) {
            const MediaFile& file = report.media[group.first + i];
            const AudioFacts& facts = file.facts;
            bool known = has_audio_facts(file);
            // An unknown fact leaves its field empty; the commas are written either way, so the
            // columns still match the header.
            auto fact = [&](const std::string& text) { return known ? text : std::string(); };
            output_text(out, std::to_string(g + 1) + ",");
            output_csv_field(out, pair.title);
            output_char(out, ',');
            output_csv_field(out, pair.artist);
            // The first comma ends the artist field. After it, "keep," fills the keep column and a
            // bare comma leaves it empty.
            output_text(out, std::string(i == group.keep ? ",keep," : ",,") +
                                 fact(audio_format_name(facts.format)) + "," +
                                 fact(std::to_string(facts.bit_rate)) + "," +
                                 fact(std::to_string(facts.sampling_rate)) + "," +
                                 fact(std::to_string(facts.channels)) + "," +
                                 fact(seconds_text(facts.milliseconds)) + "," +
                                 std::to_string(file.stamp.size) + ",");
            output_csv_field(out, entry_path(report, group.first + i));
            output_text(out, "\r\n");
        }
    }
    return 1;
}

int write_others(OutputFile& out, const DupReport& report, char end) {
    for (const DupGroup& group : report.groups) {
        for (size_t i = 0; i < group.count; ++i) {
            if (i == group.keep) continue;
            // The path goes out byte for byte, without shown_name, because another program must be
            // able to find the file by it. With NUL as the end, even a newline in a name does not
            // split it.
            output_text(out, entry_path(report, group.first + i));
            output_char(out, end);
        }
    }
    return 1;
}

// "12.3 GB": decimal units, as file managers show sizes.
std::string size_text(uint64_t bytes) {
    if (bytes < 1000) return grouped_number(static_cast<long long>(bytes)) + " bytes";
    static const char* const UNITS[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // From 999.95 on, %.1f would print 1000.0, so the next unit is taken: 999,950 bytes give 1.0
    // MB, 999,949 give 999.9 kB. The second test stops at PB, the last unit.
    while (value >= 999.95 && unit + 1 < std::size(UNITS)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
    return text;
}

std::string summary_line(const DupReport& report) {
    if (report.groups.empty()) return "no duplicates\n";
    long long others = 0;
    uint64_t bytes = 0;
    for (const DupGroup& group : report.groups) {
        // One file of each group is kept, so groups of 2 and 3 files add up to 3 others; bytes
        // sums the sizes of just those.
        others += static_cast<long long>(group.count) - 1;
        for (size_t i = 0; i < group.count; ++i)
            if (i != group.keep) bytes += report.media[group.first + i].stamp.size;
    }
    return plural(static_cast<long long>(report.groups.size()), "group", "groups") + ", " +
           plural(others, "file", "files") + " beside the one to keep, " + size_text(bytes) + "\n";
}

// Names each file of a group whose audio could not be read.
void name_unread_files(const DupReport& report, int& failures) {
    for (size_t entry = 0; entry < report.entries.size(); ++entry) {
        const MediaFile& file = report.media[entry];
        // A failed read is told with the system's reason, a file without audio facts with a text
        // of its own. Both go through fail with `failures`, on which the exit status of run_dups
        // rests.
        if (file.facts_state == READ_FAILED) {
            fail(failures, entry_path(report, entry), system_reason(file.error));
        } else if (!has_audio_facts(file)) {
            fail(failures, entry_path(report, entry), "no audio found");
        }
    }
}

int run_dups(const DupsRequest& request) {
    // With SIGPIPE ignored, a reader that has gone away shows up as a write error instead of
    // ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    start_scan(request.scan, !request.quiet);
    DupReport report;
    // The hook holds a pointer to the local report, so it is set for the scan alone and cleared
    // right after it.
    scan_file_hook = ScanFileHook{keep_scanned_file, &report};
    int failures = 0;
    int scanned = 0;
    FolderScanCounts counts;
    ScanTells tells{failures, false, '\n', {}};
    scan_folders(request.scan, tells, counts, scanned);
    scan_file_hook = ScanFileHook{};
    end_scan_progress();

    build_report(report);
    name_unread_files(report, failures);
    // A CSV file can go along with JSON or the bare paths. The text report is written only when
    // none of the three was asked for.
    if (request.csv)
        write_output(
            request.csv_path, [&](OutputFile& out) { return write_csv(out, report); }, failures);
    if (request.json) {
        write_output(
            "-", [&](OutputFile& out) { return write_json(out, report); }, failures);
    } else if (request.others) {
        char end = request.nul ? '\0' : '\n';
        write_output(
            "-", [&](OutputFile& out) { return write_others(out, report, end); }, failures);
    } else if (!request.csv) {
        write_output(
            "-", [&](OutputFile& out) { return write_text(out, report); }, failures);
    }
    // On standard error, so that the summary does not mix with a report sent on through a pipe.
    if (!request.quiet) std::fputs(summary_line(report).c_str(), stderr);
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace

int run_dups_command(int argc, char** argv) {
    // Set before the options are read, so that an error in them already points to this command's
    // help.
    set_usage_command("melodex dups");
    DupsRequest request;
    // Captures nothing; the request travels through the context pointer instead.
    auto take = [](int option, void* context) {
        return take_option(option, *static_cast<DupsRequest*>(context));
    };
    int finished =
        read_scan_command_line(argc, argv, OWN_OPTIONS, "m:jo0qh", take, &request, request.scan);
    // 0 is an exit status as well, the one --help ends with, so the test is >= 0.
    if (finished >= 0) return finished;
    finished = check_request(request);
    if (finished >= 0) return finished;
    return run_dups(request);
}
