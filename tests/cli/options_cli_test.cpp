// The options of the full-screen program, run as a script would run them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_run.h"

namespace {

// An empty out_start demands that standard output be empty, and an empty error_line that the first
// line of standard error be empty.
struct OptionCase {
    std::vector<std::string> arguments;
    int status;
    std::string out_start;   // what standard output begins with
    std::string error_line;  // the first line of standard error
};

TEST(ProgramOptions, AnswerEachArgumentListWithItsStatusAndMessage) {
    const std::string try_help = "Try 'melodex --help'.";
    // An unknown option is named without its value (--x=1 gives '--x'), and in a cluster only the
    // letter at fault is named (-Mx gives '-x'). The last two cases count on run_melodex giving
    // the program no interactive terminal.
    const OptionCase cases[] = {
        {{"--help"}, 0, "Usage: melodex [OPTION]...\n", ""},
        {{"-h"}, 0, "Usage: melodex [OPTION]...\n", ""},
        {{"--he"}, 0, "Usage: melodex [OPTION]...\n", ""},  // a unique abbreviation
        {{"-M", "-h"}, 0, "Usage: melodex [OPTION]...\n", ""},
        {{"--version"}, 0, "melodex 1.5\nFree software: use it, copy it, share it.\n", ""},
        {{"-V"}, 0, "melodex 1.5\n", ""},
        {{"--x"}, 2, "", "melodex: unknown option '--x'"},
        {{"--x=1"}, 2, "", "melodex: unknown option '--x'"},
        {{"-x"}, 2, "", "melodex: unknown option '-x'"},
        {{"-Mx"}, 2, "", "melodex: unknown option '-x'"},
        {{"--help=yes"}, 2, "", "melodex: option '--help' takes no value"},
        {{"--no-mouse", "extra"}, 2, "", "melodex: unexpected argument 'extra'"},
        // Without a terminal the program itself cannot start, with or without the option.
        {{"--no-mouse"}, 1, "", "melodex: this program needs an interactive terminal"},
        {{"-M"}, 1, "", "melodex: this program needs an interactive terminal"},
    };
    for (const OptionCase& option_case : cases) {
        std::string shown;
        for (const std::string& argument : option_case.arguments)
            shown += argument + " ";
        SCOPED_TRACE(shown);
        CommandResult result = run_melodex(option_case.arguments);
        EXPECT_EQ(result.status, option_case.status);
        EXPECT_EQ(result.out.substr(0, option_case.out_start.size()), option_case.out_start);
        // Every string begins with the empty one, so the prefix check above proves nothing in
        // these cases.
        if (option_case.out_start.empty()) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(result.first_error_line(), option_case.error_line);
        // Status 2 marks a command line that was refused, and there the message and the hint must
        // be all of standard error. For the other statuses only its first line is compared.
        if (option_case.status == 2) {
            EXPECT_EQ(result.err, option_case.error_line + "\n" + try_help + "\n");
        }
    }
}

TEST(ProgramOptions, VersionIsTwoLinesAndHelpNamesEveryOption) {
    // The table above compares only the start of the output; this compares all of it, so a third
    // line would fail.
    EXPECT_EQ(run_melodex({"--version"}).out,
              "melodex 1.5\nFree software: use it, copy it, share it.\n");
    std::string help = run_melodex({"--help"}).out;
    // The list is written by hand: a new option is checked only once it is added here.
    for (const char* option : {"-M, --no-mouse", "-h, --help", "-V, --version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

}  // namespace
