#include "app/info_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/command_options.h"
#include "cache/file_cache.h"
#include "console/utf8.h"
#include "media/media_read.h"
#include "mpeg/mpeg_dialog.h"
#include "mpeg/mpeg_header.h"

namespace {

constexpr const char USAGE_HEAD[] =
    "Usage: melodex info [--json] FILE...\n"
    "Show the MPEG audio information of each file, as F7 does.\n"
    "\n"
    "  -j, --json              one JSON object per line instead of a block of text per file\n";
constexpr const char USAGE_TAIL[] =
    "  -h, --help              show this help and end\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or held no valid frame header\n"
    "(each named on standard error), 2 a wrong command line.\n";

constexpr option INFO_OPTIONS[] = {
    {"json", no_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    NO_CACHE_OPTION,
    CACHE_FILE_OPTION,
    {nullptr, 0, nullptr, 0},
};

// The label's text without the blanks that right-align it in the box.
std::string_view bare_label(const char* label) {
    std::string_view text(label);
    return text.substr(text.find_first_not_of(' '));
}

// A block headed by the file name, the labels right-aligned as in the F7 box.
std::string text_block(const std::string& name, const MpegInfo& info) {
    constexpr size_t LABEL_WIDTH = 14;
    std::string block = name + "\n";
    for (const MpegInfoField& field : mpeg_info_fields(info)) {
        std::string_view label = bare_label(field.label);
        block.append(2 + LABEL_WIDTH - label.size(), ' ');
        block.append(label);
        block += ' ';
        block += field.value;
        block += '\n';
    }
    block += '\n';
    return block;
}

std::string json_bool(uint8_t flag) {
    return flag ? "true" : "false";
}

std::string json_line(const std::string& name, const MpegInfo& info) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%llu.%03llu",
                  static_cast<unsigned long long>(info.milliseconds / 1000),
                  static_cast<unsigned long long>(info.milliseconds % 1000));
    std::string version = info.version == 3 ? "2.5" : std::to_string(info.version);
    return "{\"file\":" + json_string(name) + ",\"version\":" + version +
           ",\"layer\":" + std::to_string(info.layer) +
           ",\"bit_rate\":" + std::to_string(info.bit_rate) + ",\"vbr\":" + json_bool(info.vbr) +
           ",\"sampling_rate\":" + std::to_string(info.sampling_rate) +
           ",\"channel_mode\":" + json_string(info.channel_mode) +
           ",\"copyright\":" + json_bool(info.copyright) +
           ",\"original\":" + json_bool(info.original) +
           ",\"emphasis\":" + json_string(info.emphasis) +
           ",\"frames\":" + std::to_string(info.frame_count) + ",\"seconds\":" + seconds +
           ",\"playing_time\":" + json_string(info.playing_time) + "}\n";
}

// What a run has to do with the file cache: the rows it read, written once at the end.
struct InfoCache {
    FileCache cache;
    std::vector<CacheRow> fresh;
};

// The facts of one file: the cache's row when it counts for the file as stat sees it now,
// else a read, kept for the cache. Returns 1 with `file` filled, or 0 with its error.
int read_file_facts(InfoCache& cached, const std::string& path, MediaFile& file) {
    std::string key;
    if (cached.cache.db) {
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            key = cache_key_path(path);
            if (cache_find_one(cached.cache, key, file_stamp(status), MEDIA_FACTS, file)) return 1;
        }
    }
    if (!read_media_file(AT_FDCWD, path.c_str(), MEDIA_FACTS, file)) return 0;
    if (cached.cache.db && cache_worth_keeping(file))
        cached.fresh.push_back(CacheRow{key.empty() ? cache_key_path(path) : key, file});
    return 1;
}

// Reads one file as F7 does; returns 1 with `info` filled, or 0 after naming the failure.
int read_file_info(InfoCache& cached, const std::string& path, MpegInfo& info) {
    MediaFile file;
    if (!read_file_facts(cached, path, file)) {
        // Only a regular file is read: a pipe or a device has no frame header to give.
        if (file.error != EINVAL) {
            report_failure(path, system_reason(file.error));
            return 0;
        }
    }
    if (file.facts.format != FORMAT_MPEG) {
        report_failure(path, "**ERROR** Valid Frame Header Not Found!");
        return 0;
    }
    info = file.facts.mpeg;
    return 1;
}

void report_cache_fault(const FileCache& cache) {
    if (!cache.fault.empty()) std::fprintf(stderr, "melodex: %s\n", cache.fault.c_str());
}

}  // namespace

int run_info_command(int argc, char** argv) {
    set_usage_command("melodex info");
    bool json = false;
    CacheChoice cache_choice;
    optind = 0;
    opterr = 0;
    for (;;) {
        int option = getopt_long(argc, argv, ":jh", INFO_OPTIONS, nullptr);
        if (option == -1) break;
        if (option == 'j') {
            json = true;
        } else if (option == 'h') {
            std::string help = std::string(USAGE_HEAD) + CACHE_OPTIONS_HELP + USAGE_TAIL;
            return print_text_and_end(help.c_str());
        } else if (int taken = take_cache_option(option, optarg, cache_choice); taken != 0) {
            if (taken < 0) return EXIT_USAGE;
        } else {
            return report_option_error(argv, option);
        }
    }
    if (optind >= argc) return report_usage_error("info needs at least one file");
    // A reader that has gone away ends the run quietly instead of killing it.
    std::signal(SIGPIPE, SIG_IGN);
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    InfoCache cached;
    if (cache_choice.use) {
        bool at_default = cache_choice.file.empty();
        cache_open(cached.cache, at_default ? default_cache_path() : cache_choice.file, at_default);
    }
    int failures = 0;
    int write_error = 0;
    for (int i = optind; i < argc && !write_error; ++i) {
        std::string path = argv[i];
        MpegInfo info;
        if (!read_file_info(cached, path, info)) {
            ++failures;
            continue;
        }
        std::string text = json ? json_line(path, info) : text_block(shown_name(path), info);
        if (std::fputs(text.c_str(), stdout) == EOF) write_error = errno;
    }
    if (!write_error && std::fflush(stdout) != 0) write_error = errno;
    cache_write(cached.cache, {}, cached.fresh);
    cache_close(cached.cache);
    report_cache_fault(cached.cache);
    if (write_error) {
        if (write_error != EPIPE) report_failure("standard output", system_reason(write_error));
        return EXIT_FAILED;
    }
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}
