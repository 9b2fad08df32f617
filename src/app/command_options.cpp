/*
 * Turns what the commands have to say into text: usage errors, failures and the version go to a
 * stream, while names, counts and times come back as strings for the reports. Command line errors
 * end in report_usage_error, which adds a pointer to the help of the command last named through
 * set_usage_command, so a command names itself before it reads its options.
 */
#include "app/command_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "console/utf8.h"
#include "melodex.h"

namespace {

const char* usage_command = "melodex";

}  // namespace

// Keeps only the pointer, so the text must outlive every later usage error; a string literal does.
void set_usage_command(const char* command) {
    usage_command = command;
}

int report_usage_error(const std::string& message) {
    std::string text = "melodex: " + message + "\nTry '" + usage_command + " --help'.\n";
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
    // Tested first because optopt is set for a missing value too, and a long option would then
    // pass for one that was given a value it does not take.
    if (result == ':') return report_usage_error("option '" + argument + "' needs a value");
    // A long option given a value it does not take is known, only misused.
    if (optopt != 0 && argument.starts_with("--"))
        return report_usage_error("option '" + argument + "' takes no value");
    return report_usage_error("unknown option '" + argument + "'");
}

int print_text_and_end(const char* text) {
    std::fputs(text, stdout);
    // fputs may only fill the buffer, so a full disk can show up first at the flush; ferror adds
    // an error met before it.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_DONE : EXIT_FAILED;
}

int print_version() {
    std::string text =
        std::string("melodex ") + PROGRAM_VERSION + "\n" + DISTRIBUTION_NOTICE + "\n";
    return print_text_and_end(text.c_str());
}

std::string grouped_number(long long value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // digits.size() - i digits are still to come: for 12345 that is 3 at i = 2, which gives
        // 12,345. The test on i keeps 123 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

void report_failure(const std::string& what, const std::string& reason) {
    // A name is shown as it is, but a control byte in it must not end or rewrite the line.
    std::string name = what;
    for (char& byte : name)
        if (is_control_byte(static_cast<unsigned char>(byte))) byte = '?';
    std::string line = "melodex: " + name + ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string system_reason(int error) {
    return std::strerror(error);
}

bool parse_title_or_artist(const char* value, bool& title) {
    if (std::strcmp(value, "title") == 0 || std::strcmp(value, "artist") == 0) {
        title = value[0] == 't';
        return true;
    }
    return false;
}

// The last option given decides: --cache=FILE after --no-cache turns the cache on again. `value`
// is read only for --cache, as --no-cache comes without an argument.
int take_cache_option(int option, const char* value, CacheChoice& choice) {
    if (option == OPTION_NO_CACHE) {
        choice.use = false;
        return 1;
    }
    if (option != OPTION_CACHE_FILE) return 0;
    if (value[0] == '\0') {
        report_usage_error("--cache needs a file name");
        return -1;
    }
    choice.use = true;
    choice.file = value;
    return 1;
}

std::string shown_name(const std::string& name) {
    std::string shown;
    for (char byte : name) {
        if (is_control_byte(static_cast<unsigned char>(byte))) {
            append_utf8(shown, REPLACEMENT_CHARACTER);
        } else {
            shown += byte;
        }
    }
    return shown;
}

std::string json_string(std::string_view text) {
    // Made valid first, so that the loop can go byte by byte and pass longer characters through
    // unchanged.
    std::string valid = valid_utf8(text);
    std::string quoted = "\"";
    for (char byte : valid) {
        auto value = static_cast<unsigned char>(byte);
        if (byte == '"' || byte == '\\') {
            quoted += '\\';
            quoted += byte;
        } else if (is_control_byte(value)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", value);
            quoted += escape;
        } else {
            quoted += byte;
        }
    }
    quoted += '"';
    return quoted;
}

std::string seconds_text(uint64_t milliseconds) {
    char seconds[32];
    // Whole-number arithmetic, so nothing is rounded: 1005 gives 1.005, with %03 keeping the
    // zeros.
    std::snprintf(seconds, sizeof seconds, "%llu.%03llu",
                  static_cast<unsigned long long>(milliseconds / 1000),
                  static_cast<unsigned long long>(milliseconds % 1000));
    return seconds;
}
