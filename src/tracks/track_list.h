// The track list: (title, artist) pairs in ascending order of the sort method, without
// duplicates, walked from app.track_head along `next`.
#pragma once

#include <string_view>

// Negative, 0 or positive as `a` sorts before, equal to or after `b`: bytes compared as
// unsigned values after mapping 'A'-'Z' to 'a'-'z'; a text that ends first sorts first. A NUL
// byte ends a text, as it does in the stored texts.
int compare_ignoring_case(std::string_view a, std::string_view b);
// Inserts a pair at its place, or drops it when the list holds it already (letter case
// ignored). The list keeps its own copies of the texts, cut at a NUL byte if they hold one.
void add_track(std::string_view title, std::string_view artist);
// Adds one to track_count and paints the number on the status line.
void bump_track_count();
// Turns every underscore of every title and artist into a blank, then puts the list back in
// order (stably) and drops the later of any pairs that have become equal.
void convert_list_underscores();
// Frees every node and text; the list is empty afterwards.
void clear_track_list();
// Moves the nodes and their texts into list order in memory, when insertions have scattered
// them (as a folder scan does), so that a walk along `next` reads memory front to back: on a
// scattered list of a million tracks a walk meets one cache miss after another and takes ten
// times as long. Call it when a batch of insertions is done. Every node moves, so no pointer
// to a node survives it but app.track_head and the links.
void pack_track_list();
