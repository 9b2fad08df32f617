// The track list: (title, artist) pairs in ascending order of the sort method, without
// duplicates, walked from app.track_head along `next`.
#pragma once

#include <string_view>

int compare_ignoring_case(std::string_view a, std::string_view b);
// Inserts a pair at its place, or drops it when the list holds it already (letter case
// ignored). The list keeps its own copies of the texts.
void add_track(std::string_view title, std::string_view artist);
void bump_track_count();
void convert_list_underscores();
// Frees every node and text; the list is empty afterwards.
void clear_track_list();
