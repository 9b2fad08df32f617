#include "support/track_list_check.h"

#include <cstring>

#include "melodex.h"
#include "tracks/name_key.h"

namespace {

// The list's order from the whole keys of name_key.h, not from the comparison the index uses:
// the sort keys of the primary and the secondary text, then their fold keys.
int compare_pairs(const TrackNode& a, const TrackNode& b) {
    bool by_title = app.sort_method == SORT_BY_TITLE;
    const char* a1 = by_title ? a.title : a.artist;
    const char* a2 = by_title ? a.artist : a.title;
    const char* b1 = by_title ? b.title : b.artist;
    const char* b2 = by_title ? b.artist : b.title;
    if (int order = sort_key(a1).compare(sort_key(b1))) return order;
    if (int order = sort_key(a2).compare(sort_key(b2))) return order;
    if (int order = fold_key(a1).compare(fold_key(b1))) return order;
    return fold_key(a2).compare(fold_key(b2));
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
