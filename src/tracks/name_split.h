// Applies the search format to one file name: the acceptance test and the split into a
// (title, artist) pair. Byte-wise and case-sensitive; only first occurrences count.
#pragma once

#include <string_view>

// True when the name begins with the prefix, holds the separator after the prefix, and holds
// the suffix after the separator.
bool name_matches_format(std::string_view name);
// Cuts an accepted name into its two parts and hands them to add_track in the format's order.
void split_and_add_name(std::string_view name);
