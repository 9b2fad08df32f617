// The line editor: append and backspace only, ENTER answers, ESC cancels.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t LINE_CANCELLED = 0xFF;
inline constexpr int LINE_CAPACITY_LIMIT = 127;

// The caller-owned buffer: capacity in screen columns (1 to 127; the text also fits 127
// bytes), the result (length in bytes after ENTER, or LINE_CANCELLED after ESC), and the
// NUL-terminated text.
struct LineBuffer {
    uint8_t capacity = 0;
    uint8_t result = 0;
    char text[LINE_CAPACITY_LIMIT + 1] = {};
};

// Edits `buffer` at the cursor. Returns the text after ENTER, nullptr after ESC. With `kept`,
// the first `kept` bytes of the buffer's text (shown by the caller) stand typed already.
const char* read_line(LineBuffer& buffer, size_t kept = 0);
