// An independent check of the track list's invariants, for the monkey test and the fuzzers.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Describes the first broken invariant of the list in `app`, or returns "" when it holds:
// strictly ascending by the sort keys, then the fold keys, of app.sort_method (so no two pairs
// are one pair as people read them), and app.track_count equal to the number of nodes.
std::string track_list_fault();

// The list in `app` as (title, artist) pairs, in list order.
std::vector<std::pair<std::string, std::string>> list_pairs();
