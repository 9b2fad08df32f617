#include "console/screen_flush.h"

#include <chrono>

#include "console/screen.h"
#include "console/terminal.h"

namespace {

constexpr std::chrono::milliseconds FLUSH_INTERVAL(30);
std::chrono::steady_clock::time_point last_flush;

}  // namespace

void console_flush() {
    if (!terminal_is_open()) return;
    terminal_draw(console_screen());
    last_flush = std::chrono::steady_clock::now();
}

void console_flush_if_due() {
    if (!terminal_is_open()) return;
    if (std::chrono::steady_clock::now() - last_flush >= FLUSH_INTERVAL) console_flush();
}
