// Path patterns: placeholders over the folders and the name of a file, below the folder a scan
// was given ("%artist%/%album%/%track% - %title%"). The rules a pattern must keep, and the
// match that takes the (title, artist) pair out of a path.
#pragma once

#include <string>
#include <string_view>

#include "melodex.h"

// Reads `text` as a path pattern into `format` (the pattern, its pieces, the three substrings
// cleared). Returns "" when it keeps the rules; otherwise the reason it is refused, and
// `format` is left as it was.
std::string set_path_pattern(std::string_view text, SearchFormat& format);

// Matches the pattern of `format` against the end of `path` (the names of the folders below
// the scanned one and the file's own, each folder followed by "/"; the name's final
// extension is taken off first). True, with both parts set, when it fits.
bool match_path_pattern(const SearchFormat& format, std::string_view path, std::string_view& title,
                        std::string_view& artist);

// Hands the pair of a path that fits the current format's pattern to add_track; false when
// the path does not fit.
bool split_and_add_path(std::string_view path);
