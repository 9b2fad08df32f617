// The one-key answer of the sort and order fields, which may show each key as it is typed.
#pragma once

#include <string_view>

// Reads keys at (column, row) until one is in `keys` (returned, shown in the field, cursor
// hidden) or ESC (0). A refused key is blanked again. With `echo_from_start` every key shows
// in the field as it is typed; without it, keys show only after the first refused one. A
// prefixed key (function or cursor key) is refused whole and shows nothing.
int ask_echoed_key(int column, int row, std::string_view keys, bool echo_from_start);
