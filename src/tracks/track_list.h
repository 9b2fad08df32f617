// The track list: (title, artist) pairs in ascending order of the sort method, without
// duplicates, walked from app.track_head along `next`. This file alone links nodes.
#pragma once

#include <string_view>

// Inserts a pair at its place, or drops it when the list holds it already (letter case
// ignored). The list keeps its own copies of the texts, cut at a NUL byte if they hold one,
// and shows its count on the status line.
void add_track(std::string_view title, std::string_view artist);
// Turns every underscore of every title and artist into a blank, then puts the list back in
// order (stably) and drops the later of any pairs that have become equal.
void convert_list_underscores();
// Whether some title or artist holds a control byte or a byte that is not valid UTF-8: the
// writers must then look at every name closely; otherwise every name is valid UTF-8 without
// a control byte.
bool track_list_has_odd_bytes();
// Frees every node and text; the list is empty afterwards.
void clear_track_list();
// Moves the nodes and their texts into list order in memory, when insertions have scattered
// them (as a folder scan does), so that a walk along `next` reads memory front to back. Call
// it when a batch of insertions is done. Every node moves, so no pointer to a node survives
// it but app.track_head and the links.
void pack_track_list();
