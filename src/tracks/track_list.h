// The track list: (title, artist) pairs in ascending order of the sort method, without
// duplicates, walked from app.track_head along `next`.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct TrackNode;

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

// Reading ahead of a walk along `next`. A list filled by a scan has its nodes scattered in
// memory, and a walk that meets them one cache miss at a time is slower than writing them
// out; the index knows which nodes come next, so the memory can be asked for them early.
// Call read_ahead_step with each node the walk reaches; it only ever hints, so the walk's
// result is the same with or without it.
struct TrackReadAhead {
    std::vector<const TrackNode*> nodes;  // the list order as the index holds it
    size_t position = 0;
};
void read_ahead_start(TrackReadAhead& ahead);

inline void read_ahead_step(TrackReadAhead& ahead, const TrackNode* node) {
    constexpr size_t DISTANCE = 16;
    if (ahead.position >= ahead.nodes.size() || ahead.nodes[ahead.position] != node) {
        ahead.position = ahead.nodes.size();  // the walk went its own way: no more hints
        return;
    }
    ++ahead.position;
    if (ahead.position + DISTANCE < ahead.nodes.size()) {
        // The node and the start of its texts, which follow it in the same chunk.
        const char* next = reinterpret_cast<const char*>(ahead.nodes[ahead.position + DISTANCE]);
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
    }
}
