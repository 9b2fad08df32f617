#include "support/track_list_check.h"

#include <cstring>

#include "melodex.h"

namespace {

// The list's own comparison, written again from its rule so the check does not trust the code
// it checks: bytes as unsigned values, 'A'-'Z' taken as 'a'-'z', a prefix first.
int compare_folded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y || x == 0) return x - y;
    }
}

int compare_pairs(const TrackNode& a, const TrackNode& b) {
    bool by_title = app.sort_method == SORT_BY_TITLE;
    int primary = by_title ? compare_folded(a.title, b.title) : compare_folded(a.artist, b.artist);
    if (primary != 0) return primary;
    return by_title ? compare_folded(a.artist, b.artist) : compare_folded(a.title, b.title);
}

std::string describe(const TrackNode& node) {
    return std::string("(\"") + node.title + "\", \"" + node.artist + "\")";
}

}  // namespace

std::string track_list_fault() {
    long long nodes = 0;
    const TrackNode* previous = nullptr;
    for (const TrackNode* node = app.track_head; node; node = node->next) {
        // A list longer than its count by far is taken as a loop.
        if (++nodes > static_cast<long long>(app.track_count) + 1000000)
            return "the list does not end (a loop?)";
        if (!node->title || !node->artist)
            return "a node without a text at " + std::to_string(nodes);
        if (previous) {
            int order = compare_pairs(*previous, *node);
            if (order == 0)
                return "duplicate pair " + describe(*node) + " at " + std::to_string(nodes);
            if (order > 0)
                return describe(*previous) + " before " + describe(*node) + " at " +
                       std::to_string(nodes);
        }
        previous = node;
    }
    if (nodes != app.track_count)
        return "track_count is " + std::to_string(app.track_count) + " but the list holds " +
               std::to_string(nodes);
    return {};
}

std::vector<std::pair<std::string, std::string>> list_pairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TrackNode* node = app.track_head; node; node = node->next)
        pairs.emplace_back(node->title, node->artist);
    return pairs;
}
