#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/command_line.h"
#include "app/command_loop.h"
#include "app/farewell.h"
#include "app/main_screen.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace {

[[noreturn]] void out_of_memory() {
    terminal_close();
    static const char message[] = "melodex: out of memory; the list could not grow any further\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ProgramOptions options;
    int finished = run_command_line(argc, argv, options);
    if (finished >= 0) return finished;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("melodex: this program needs an interactive terminal\n", stderr);
        return 1;
    }
    if (!terminal_open()) {
        const char* term = std::getenv("TERM");
        std::fprintf(stderr,
                     "melodex: the terminal type \"%s\" is not known here; try "
                     "TERM=xterm-256color\n",
                     term ? term : "");
        return 1;
    }
    std::set_new_handler(out_of_memory);
    start_main_screen();
    for (;;) {
        Command command = read_command_key();
        if (command == CMD_EXIT) break;
        dispatch_command(command);
    }
    show_farewell();
    terminal_close();
    std::fputs(farewell_text(), stdout);
    return 0;
}
