/*
 * Finds files whose title and artist match by the list's own comparison, and ranks the copies
 * within such a group. Grouping sorts indices rather than files, so equal pairs become neighbours
 * and one pass can cut them into runs. Ranking and the length check work on MediaFile facts
 * instead, and both rely on has_audio_facts to tell whether those facts may be used.
 */
#include "tracks/duplicate_groups.h"

#include <algorithm>
#include <numeric>

#include "media/media_file.h"
#include "tracks/track_index.h"

namespace {

constexpr uint64_t SAME_LENGTH_MILLISECONDS = 10000;

// Without a NUL, find gives npos and the whole text is kept.
std::string list_text(std::string_view text, bool underscores) {
    std::string kept(text.substr(0, text.find('\0')));
    if (underscores) std::replace(kept.begin(), kept.end(), '_', ' ');
    return kept;
}

// The pointer leads into the file's own string, so it holds only while that PairedFile stays
// unchanged. Every method but SORT_BY_ARTIST puts the title first.
const char* primary(const PairedFile& file, SortMethod method) {
    return (method == SORT_BY_ARTIST ? file.artist : file.title).c_str();
}

const char* secondary(const PairedFile& file, SortMethod method) {
    return (method == SORT_BY_ARTIST ? file.title : file.artist).c_str();
}

int compare_pairs(const PairedFile& a, const PairedFile& b, SortMethod method) {
    return compare_tracks(primary(a, method), secondary(a, method), primary(b, method),
                          secondary(b, method));
}

// Whether `a` is the better copy to keep than `b`, which was met before it.
bool better_copy(const MediaFile& a, const MediaFile& b) {
    bool a_audio = has_audio_facts(a), b_audio = has_audio_facts(b);
    if (a_audio != b_audio) return a_audio;
    if (a_audio) {
        bool a_lossless = is_lossless(a.facts.format), b_lossless = is_lossless(b.facts.format);
        if (a_lossless != b_lossless) return a_lossless;
        if (a.facts.bit_rate != b.facts.bit_rate) return a.facts.bit_rate > b.facts.bit_rate;
        if (a.facts.milliseconds != b.facts.milliseconds)
            return a.facts.milliseconds > b.facts.milliseconds;
    }
    // Reached when all audio facts tie, or when neither file has them. Equal sizes give false, so
    // the copy met earlier stays.
    return a.stamp.size > b.stamp.size;
}

}  // namespace

PairedFile paired_file(std::string_view path, std::string_view title, std::string_view artist,
                       bool underscores) {
    return PairedFile{std::string(path), list_text(title, underscores),
                      list_text(artist, underscores)};
}

std::vector<std::vector<size_t>> duplicate_groups(const std::vector<PairedFile>& files,
                                                  SortMethod method) {
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Stable, so that equal pairs stay in the order the scan met them.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return compare_pairs(files[a], files[b], method) < 0;
    });
    std::vector<std::vector<size_t>> groups;
    // Each run is compared with its first file. If the sorted order is 2, 0, 3, 1 and files 0 and
    // 3 match, the runs are {2}, {0, 3} and {1}, and only {0, 3} is kept.
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() &&
               compare_pairs(files[order[start]], files[order[end]], method) == 0)
            ++end;
        if (end - start >= 2) groups.emplace_back(order.begin() + start, order.begin() + end);
        start = end;
    }
    return groups;
}

bool has_audio_facts(const MediaFile& file) {
    return file.facts_state == READ_DONE && file.facts.format != FORMAT_NONE;
}

size_t copy_to_keep(const MediaFile* const* files, size_t count) {
    // The first file is the initial choice, so an empty group also returns 0, without any file
    // being looked at.
    size_t keep = 0;
    for (size_t i = 1; i < count; ++i)
        if (better_copy(*files[i], *files[keep])) keep = i;
    return keep;
}

bool lengths_differ(const MediaFile* const* files, size_t count) {
    bool any = false;
    uint64_t shortest = 0, longest = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!has_audio_facts(*files[i])) continue;
        uint64_t length = files[i]->facts.milliseconds;
        // The first usable length sets both bounds; otherwise the initial 0 would always be the
        // shortest.
        shortest = any ? std::min(shortest, length) : length;
        longest = any ? std::max(longest, length) : length;
        any = true;
    }
    // With fewer than two usable lengths the difference is 0. Lengths of 180000 and 190000 do not
    // differ yet, 180000 and 190001 do.
    return longest - shortest > SAME_LENGTH_MILLISECONDS;
}
