// The search formats and the two dialogs that set one.
#pragma once

#include <string>
#include <string_view>

#include "console/dialog_blocks.h"
#include "melodex.h"

// One of the six ready-made formats, chosen with the keys "1" to "6".
struct FormatPreset {
    char key;
    const char* menu_line;
    const char* prefix;
    const char* separator;
    const char* suffix;
    NameOrder name_order;
};

inline constexpr int FORMAT_PRESET_COUNT = 6;
extern const FormatPreset FORMAT_PRESETS[FORMAT_PRESET_COUNT];

SearchFormat preset_format(const FormatPreset& preset);
// The name pattern a format stands for ("artist - title.mp3" and the like).
std::string format_pattern(const SearchFormat& format);
// `text` whole when it fits in `cells` display columns, else cut to end in "..." (a wide
// character that would straddle the cut gives way to a blank).
std::string fitted_to_cells(std::string_view text, int cells);
// "Search Format Set To \"...\"", with ", Tags First" when tags come first, cut to a log row
// (the format ending in "...") when it is longer.
std::string format_set_message(const SearchFormat& format, bool tags_first);

// The box of the format dialog, which option 7's dialog draws again.
inline constexpr Box FORMAT_BOX{TALL_BOX, 5, 20, "Choose String Fromat"};

// The format dialog: a preset or option 7, the underscore question and the confirmation.
void run_format_dialog();
