// The line editor: a field of fixed width that scrolls sideways over a longer text, with the
// cursor keys, Delete and Backspace, and TAB completion of paths; ENTER answers, ESC cancels.
#pragma once

#include <cstddef>

#include "console/path_completion.h"

inline constexpr int LINE_CANCELLED = -1;
// The most bytes a field holds (a path's limit); a field's text also takes at most its
// capacity in screen columns.
inline constexpr int LINE_CAPACITY_LIMIT = 4095;

// The caller-owned buffer: the capacity in screen columns (1 to LINE_CAPACITY_LIMIT), the
// field's width on screen (0: as wide as the capacity; a narrower field scrolls), what TAB
// completes, the result (length in bytes after ENTER, or LINE_CANCELLED after ESC) and the
// NUL-terminated text.
struct LineBuffer {
    int capacity = 0;
    int width = 0;
    PathCompletion completion = COMPLETE_NONE;
    int result = 0;
    char text[LINE_CAPACITY_LIMIT + 1] = {};
};

// Makes `buffer` a path field: `width` columns on screen, any length, TAB completing `kind`.
void set_path_field(LineBuffer& buffer, int width, PathCompletion kind);
// The columns the field takes on screen.
int field_width(const LineBuffer& buffer);

// Edits `buffer` in a field that begins at the cursor. Returns the text after ENTER, nullptr
// after ESC. With `kept`, the first `kept` bytes of the buffer's text stand typed already,
// the cursor after them.
const char* read_line(LineBuffer& buffer, size_t kept = 0);
