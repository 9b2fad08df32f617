#include "app/command_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "melodex.h"

int report_usage_error(const std::string& message) {
    std::string text = "melodex: " + message + "\nTry 'melodex --help'.\n";
    std::fputs(text.c_str(), stderr);
    return EXIT_USAGE;
}

int report_option_error(char** argv, int result) {
    // getopt_long has moved past the argument it complains about.
    std::string argument = argv[optind - 1];
    if (argument.starts_with("--")) {
        argument = argument.substr(0, argument.find('='));
    } else if (optopt != 0) {
        argument = std::string("-") + static_cast<char>(optopt);  // one letter of a cluster
    }
    if (result == ':') return report_usage_error("option '" + argument + "' needs a value");
    // A long option given a value it does not take is known, only misused.
    if (optopt != 0 && argument.starts_with("--"))
        return report_usage_error("option '" + argument + "' takes no value");
    return report_usage_error("unknown option '" + argument + "'");
}

int print_text_and_end(const char* text) {
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_DONE : EXIT_FAILED;
}

int print_version() {
    std::string text =
        std::string("melodex ") + PROGRAM_VERSION + "\n" + DISTRIBUTION_NOTICE + "\n";
    return print_text_and_end(text.c_str());
}
