/*
 * Decides what a run does: a first argument of scan, info or dups hands the rest to that command,
 * and anything else is parsed as options for the full-screen program. Those options land in the
 * caller's ProgramOptions and in app.cache, so they are in place before -1 lets the program start.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_options.h"
#include "app/dups_command.h"
#include "app/info_command.h"
#include "app/scan_command.h"
#include "melodex.h"

namespace {

constexpr const char USAGE[] =
    "Usage: melodex [OPTION]...\n"
    "       melodex scan [OPTION]... FOLDER...\n"
    "       melodex info [--json] FILE...\n"
    "       melodex dups [OPTION]... FOLDER...\n"
    "Catalogue an MP3 collection from the names of its files: in a full-screen\n"
    "terminal program driven by F1 to F8, or from a script with the commands\n"
    "(\"melodex scan --help\", \"melodex info --help\", \"melodex dups --help\" tell more).\n"
    "\n"
    "  -M, --no-mouse   never turn on mouse reporting\n"
    "      --no-cache   read every file a scan with tags meets; keep no file cache\n"
    "      --cache=FILE keep the file cache in FILE (~/.cache/melodex/files.sqlite)\n"
    "  -h, --help       show this help and end\n"
    "  -V, --version    show the version and end\n"
    "\n"
    "The manual page melodex(1) and MANUAL.TXT describe everything.\n";

// Long names return their short letter, so both spellings share one case below; the all-zero row
// ends the table for getopt_long.
constexpr option PROGRAM_OPTIONS[] = {
    {"no-mouse", no_argument, nullptr, 'M'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    NO_CACHE_OPTION,
    CACHE_FILE_OPTION,
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int run_command_line(int argc, char** argv, ProgramOptions& options) {
    // The shifted arguments put the command's own name at argv[0], where getopt expects a program
    // name. Only argv[1] is compared, so "melodex -M scan" ends below as an unexpected argument
    // 'scan'.
    if (argc > 1 && std::strcmp(argv[1], "scan") == 0) return run_scan_command(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "info") == 0) return run_info_command(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "dups") == 0) return run_dups_command(argc - 1, argv + 1);
    optind = 0;  // a fresh scan, also when a test calls this more than once
    // Silences getopt's own messages; errors are reported by the calls below.
    opterr = 0;
    for (;;) {
        // The "+" stops at the first argument that is no option, leaving optind on it; the ":"
        // returns ':' rather than '?' when an option lacks its argument.
        int option = getopt_long(argc, argv, "+:MhV", PROGRAM_OPTIONS, nullptr);
        if (option == -1) break;
        switch (option) {
            case 'M':
                options.no_mouse = true;
                break;
            // Options act in order, so -h ends the run before a later bad option is met.
            case 'h':
                return print_text_and_end(USAGE);
            case 'V':
                return print_version();
            default: {
                int taken = take_cache_option(option, optarg, app.cache);
                // Negative ends the run as a usage error, zero means the option is not a cache
                // option and is reported as an error, and positive goes on to the next option.
                if (taken < 0) return EXIT_USAGE;
                if (taken == 0) return report_option_error(argv, option);
                break;
            }
        }
    }
    if (optind < argc)
        return report_usage_error(std::string("unexpected argument '") + argv[optind] + "'");
    return -1;
}
