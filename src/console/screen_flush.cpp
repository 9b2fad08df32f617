/*
 * Passes the grid to the terminal and remembers when, so that frequent calls during long work
 * cause few draws.
 */
#include "console/screen_flush.h"

#include <chrono>

#include "console/screen.h"
#include "console/terminal.h"

namespace {

constexpr std::chrono::milliseconds FLUSH_INTERVAL(30);
std::chrono::steady_clock::time_point last_flush;
void (*progress_hook)() = nullptr;

}  // namespace

void console_flush() {
    if (!terminal_is_open()) return;
    terminal_draw(console_screen());
    // Taken after the draw, so a slow terminal still leaves the work a full interval.
    last_flush = std::chrono::steady_clock::now();
}

void console_set_progress_hook(void (*hook)()) {
    progress_hook = hook;
}

void console_flush_if_due() {
    if (!terminal_is_open()) {
        // The hook runs at every call; the interval limits only terminal draws.
        if (progress_hook) progress_hook();
        return;
    }
    if (std::chrono::steady_clock::now() - last_flush >= FLUSH_INTERVAL) console_flush();
}
