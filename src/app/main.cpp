/*
 * Gives the arguments to the command line first: a result of 0 or more is the exit status and ends
 * the process, a negative one leads on to the full screen. There one loop reads a command key and
 * dispatches it until the exit command comes. The terminal is closed again before the farewell
 * text goes to standard output.
 */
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

// Says why the terminal cannot run the program; returns the exit status.
int refuse_terminal(TerminalOpen reason) {
    const char* term = std::getenv("TERM");
    switch (reason) {
        case TERMINAL_NOT_INTERACTIVE:
            std::fputs("melodex: this program needs an interactive terminal\n", stderr);
            break;
        case TERMINAL_TYPE_UNSET:
            std::fputs(
                "melodex: TERM is not set, so the terminal type is not known; set it to "
                "your terminal's type, for example TERM=xterm-256color\n",
                stderr);
            break;
        case TERMINAL_TYPE_CANNOT_ADDRESS:
            std::fprintf(stderr,
                         "melodex: the terminal type \"%s\" cannot move the cursor, which "
                         "the full screen needs; run melodex in a terminal that can, with TERM "
                         "set to its type (for example TERM=xterm-256color)\n",
                         term);
            break;
        default:
            std::fprintf(stderr,
                         "melodex: the terminal type \"%s\" is not known here; try "
                         "TERM=xterm-256color\n",
                         term ? term : "");
            break;
    }
    return EXIT_FAILED;
}

// Runs when operator new finds no memory. The terminal is closed first, so that the message shows
// on the ordinary screen; write() and _exit() then need no heap, stdio buffers or exit handlers.
[[noreturn]] void out_of_memory() {
    terminal_close();
    static const char message[] = "melodex: out of memory; the list could not grow any further\n";
    // The array's size counts the closing NUL, which must not be written, hence the - 1.
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ProgramOptions options;
    int finished = run_command_line(argc, argv, options);
    if (finished >= 0) return finished;
    TerminalOpen opened = terminal_open(!options.no_mouse);
    if (opened != TERMINAL_OPENED) return refuse_terminal(opened);
    // Installed only once the terminal is open, because the handler closes it.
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
