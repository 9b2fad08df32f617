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

#include "app/command_line.h"
#include "app/command_options.h"
#include "console/utf8.h"
#include "mpeg/mpeg_dialog.h"
#include "mpeg/mpeg_header.h"

namespace {

constexpr const char USAGE[] =
    "Usage: melodex info [--json] FILE...\n"
    "Show the MPEG audio information of each file, as F7 does.\n"
    "\n"
    "  -j, --json   one JSON object per line instead of a block of text per file\n"
    "  -h, --help   show this help and end\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or held no valid frame header\n"
    "(each named on standard error), 2 a wrong command line.\n";

constexpr option INFO_OPTIONS[] = {
    {"json", no_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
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

// Reads one file as F7 does; returns 1 with `info` filled, or 0 after naming the failure.
int read_file_info(const std::string& path, MpegInfo& info) {
    // Opened without blocking, so that a pipe or a device is never waited on.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        report_failure(path, system_reason(errno));
        return 0;
    }
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        report_failure(path, system_reason(EISDIR));
        return 0;
    }
    int found = read_mpeg_header(info, fd);
    close(fd);
    if (!found) report_failure(path, "**ERROR** Valid Frame Header Not Found!");
    return found;
}

}  // namespace

int run_info_command(int argc, char** argv) {
    set_usage_command("melodex info");
    bool json = false;
    optind = 0;
    opterr = 0;
    for (;;) {
        int option = getopt_long(argc, argv, ":jh", INFO_OPTIONS, nullptr);
        if (option == -1) break;
        if (option == 'j') {
            json = true;
        } else if (option == 'h') {
            return print_text_and_end(USAGE);
        } else {
            return report_option_error(argv, option);
        }
    }
    if (optind >= argc) return report_usage_error("info needs at least one file");
    // A reader that has gone away ends the run quietly instead of killing it.
    std::signal(SIGPIPE, SIG_IGN);
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    int failures = 0;
    int write_error = 0;
    for (int i = optind; i < argc && !write_error; ++i) {
        std::string path = argv[i];
        MpegInfo info;
        if (!read_file_info(path, info)) {
            ++failures;
            continue;
        }
        std::string text = json ? json_line(path, info) : text_block(shown_name(path), info);
        if (std::fputs(text.c_str(), stdout) == EOF) write_error = errno;
    }
    if (!write_error && std::fflush(stdout) != 0) write_error = errno;
    if (write_error) {
        if (write_error != EPIPE) report_failure("standard output", system_reason(write_error));
        return EXIT_FAILED;
    }
    return failures > 0 ? EXIT_FAILED : EXIT_DONE;
}
