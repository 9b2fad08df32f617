// Applies the search format to one file name: the acceptance test and the split into a
// (title, artist) pair. Byte-wise and case-sensitive; only first occurrences count.
#pragma once

#include <string_view>

// True when the name begins with the prefix, holds the separator after the prefix, and holds
// the suffix after the separator.
bool name_matches_format(std::string_view name);
// The (title, artist) pair an accepted name gives under the format, in the format's order of
// the parts; false when the name does not fit.
struct TrackPair {
    std::string_view title;
    std::string_view artist;
};
bool split_name(std::string_view name, TrackPair& pair);
// Cuts an accepted name into its two parts and hands them to add_track in the format's order.
void split_and_add_name(std::string_view name);
