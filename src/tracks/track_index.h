// The ordered index beside the track list: every node in list order, in blocks of sorted
// entries, so that a new pair finds its place, or the pair equal to it, in logarithmic time.
// The track list alone uses it; it links no node itself.
#pragma once

#include <functional>
#include <vector>

#include "melodex.h"

// The order of the list, negative, 0 or positive as pair a sorts before, equal to or after
// pair b: the sort keys of the primary texts, then of the secondary texts, then their fold
// keys (see name_key.h). 0 means the pairs are one pair as people read them: the list keeps
// one of them (and melodex dups groups their files by it).
int compare_tracks(const char* primary_a, const char* secondary_a, const char* primary_b,
                   const char* secondary_b);

// Empties the index; the list it describes from now on is ordered under `method`.
void index_clear(SortMethod method);
// Finds the place of `node`, which is in no list yet. Returns 0 when the index holds a pair
// equal to it; otherwise enters it and returns 1, with `previous` the node it comes after
// (nullptr when it comes first).
int index_insert(TrackNode* node, TrackNode*& previous);
// Indexes the `count` nodes linked from `head` afresh: sorted stably, the later of equal pairs
// dropped. Returns the nodes kept, in their new list order.
std::vector<TrackNode*> index_rebuild(TrackNode* head, size_t count);
// Calls `move` for every node in list order and indexes the node it returns in its place.
void index_move_nodes(const std::function<TrackNode*(const TrackNode*)>& move);
