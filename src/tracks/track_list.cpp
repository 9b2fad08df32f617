#include "tracks/track_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/screen_flush.h"
#include "melodex.h"

namespace {

// Nodes and their texts live in large chunks, each node followed by its title and artist:
// one allocation per chunk instead of three per track, a comparison that reaches a node finds
// the start of its texts in the same cache line, and nothing is freed before the list is
// cleared. A node with very long texts gets a chunk of its own.
constexpr size_t CHUNK_BYTES = size_t{1} << 20;
constexpr size_t LONG_TRACK_BYTES = CHUNK_BYTES / 16;

struct TrackStore {
    std::vector<std::unique_ptr<char[]>> chunks;
    char* free_space = nullptr;
    size_t free_bytes = 0;
    // Some node lies elsewhere in memory than after the node before it in the list, so a walk
    // along `next` jumps about: true after any insertion that is not at the list's end.
    bool scattered = false;
};

// The ordered index beside the linked list: every node in list order, in blocks of sorted
// entries, with a copy of each block's first entry in one array for the first search. Each
// entry carries the first sixteen bytes of its node's primary text, case-folded, as two
// big-endian numbers, so that most comparisons are integer comparisons that do not reach
// the node.
constexpr size_t PREFIX_BYTES = 16;

struct Prefix {
    uint64_t high;
    uint64_t low;
};

struct IndexEntry {
    Prefix prefix;
    TrackNode* node;
};

constexpr int BLOCK_CAPACITY = 256;
constexpr int BLOCK_FILL_ON_REBUILD = BLOCK_CAPACITY * 3 / 4;

struct IndexBlock {
    int count = 0;
    IndexEntry entries[BLOCK_CAPACITY];
};

struct TrackIndex {
    std::vector<std::unique_ptr<IndexBlock>> blocks;
    std::vector<IndexEntry> firsts;  // firsts[i] == blocks[i]->entries[0]
    SortMethod method = SORT_BY_TITLE;
};

TrackStore store;
TrackIndex track_index;

unsigned fold(char byte) {
    unsigned value = static_cast<unsigned char>(byte);
    return value - 'A' < 26u ? value + 32u : value;
}

std::string_view until_nul(std::string_view text) {
    size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Both are cut at a NUL byte; the bytes after the end of a text are 0.
Prefix folded_prefix(std::string_view text) {
    uint64_t words[2] = {0, 0};
    for (size_t i = 0; i < PREFIX_BYTES; ++i)
        words[i / 8] = words[i / 8] << 8 | (i < text.size() ? fold(text[i]) : 0u);
    return Prefix{words[0], words[1]};
}

Prefix folded_prefix(const char* text) {
    uint64_t words[2] = {0, 0};
    bool ended = false;
    for (size_t i = 0; i < PREFIX_BYTES; ++i) {
        ended = ended || text[i] == '\0';
        words[i / 8] = words[i / 8] << 8 | (ended ? 0u : fold(text[i]));
    }
    return Prefix{words[0], words[1]};
}

// Negative, 0 or positive as the prefixes order their texts.
int compare_prefixes(const Prefix& a, const Prefix& b) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    return 0;
}

// compare_ignoring_case of a text (already cut at a NUL) and a stored one, from `start`,
// where the two agree on every byte before it.
int compare_with_stored(std::string_view text, const char* stored, size_t start) {
    for (size_t i = start;; ++i) {
        unsigned a = i < text.size() ? fold(text[i]) : 0u;
        unsigned b = fold(stored[i]);
        if (a != b) return static_cast<int>(a) - static_cast<int>(b);
        if (a == 0) return 0;
    }
}

int compare_stored(const char* a, const char* b, size_t start) {
    for (size_t i = start;; ++i) {
        unsigned x = fold(a[i]), y = fold(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0) return 0;
    }
}

const char* primary_text(const TrackNode* node) {
    return track_index.method == SORT_BY_TITLE ? node->title : node->artist;
}

const char* secondary_text(const TrackNode* node) {
    return track_index.method == SORT_BY_TITLE ? node->artist : node->title;
}

// Equal prefixes whose last byte is not 0 mean sixteen equal bytes, so the rest of the text
// decides; a 0 there means both texts ended at the same place and are equal.
size_t rest_start(const Prefix& prefix) {
    return (prefix.low & 0xFF) ? PREFIX_BYTES : SIZE_MAX;
}

struct NewPair {
    std::string_view primary;
    std::string_view secondary;
    Prefix prefix;
};

// The sort key of a new pair against an entry's node.
int compare_to_entry(const NewPair& pair, const IndexEntry& entry) {
    if (int order = compare_prefixes(pair.prefix, entry.prefix)) return order;
    size_t start = rest_start(entry.prefix);
    if (start != SIZE_MAX) {
        int result = compare_with_stored(pair.primary, primary_text(entry.node), start);
        if (result != 0) return result;
    }
    return compare_with_stored(pair.secondary, secondary_text(entry.node), 0);
}

int compare_entries(const IndexEntry& a, const IndexEntry& b) {
    if (int order = compare_prefixes(a.prefix, b.prefix)) return order;
    size_t start = rest_start(a.prefix);
    if (start != SIZE_MAX) {
        int result = compare_stored(primary_text(a.node), primary_text(b.node), start);
        if (result != 0) return result;
    }
    return compare_stored(secondary_text(a.node), secondary_text(b.node), 0);
}

char* copy_text(char* out, std::string_view text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

TrackNode* store_node(TrackStore& into, std::string_view title, std::string_view artist) {
    constexpr size_t align = alignof(TrackNode);
    size_t need = sizeof(TrackNode) + title.size() + artist.size() + 2;
    need = (need + align - 1) / align * align;
    char* space;
    if (need > LONG_TRACK_BYTES) {
        into.chunks.push_back(std::make_unique_for_overwrite<char[]>(need));
        space = into.chunks.back().get();
    } else {
        if (need > into.free_bytes) {
            into.chunks.push_back(std::make_unique_for_overwrite<char[]>(CHUNK_BYTES));
            into.free_space = into.chunks.back().get();
            into.free_bytes = CHUNK_BYTES;
        }
        space = into.free_space;
        into.free_space += need;
        into.free_bytes -= need;
    }
    char* texts = space + sizeof(TrackNode);
    char* stored_title = copy_text(texts, title);
    char* stored_artist = copy_text(texts + title.size() + 1, artist);
    return new (space) TrackNode{stored_title, stored_artist, nullptr};
}

void insert_block(size_t at, std::unique_ptr<IndexBlock> block) {
    track_index.firsts.insert(track_index.firsts.begin() + static_cast<ptrdiff_t>(at),
                              block->entries[0]);
    track_index.blocks.insert(track_index.blocks.begin() + static_cast<ptrdiff_t>(at),
                              std::move(block));
}

std::unique_ptr<IndexBlock> block_of_one(const IndexEntry& entry) {
    auto block = std::make_unique<IndexBlock>();
    block->count = 1;
    block->entries[0] = entry;
    return block;
}

// Puts `entry` at `offset` of block `at`, splitting the block when it is full. Input that
// arrives in order at either end of the list starts a new block there, so such blocks stay
// full.
void insert_entry(size_t at, int offset, const IndexEntry& entry) {
    auto& blocks = track_index.blocks;
    if (blocks.empty()) {
        insert_block(0, block_of_one(entry));
        return;
    }
    IndexBlock* block = blocks[at].get();
    if (block->count == BLOCK_CAPACITY) {
        if (offset == BLOCK_CAPACITY && at + 1 == blocks.size()) {
            insert_block(at + 1, block_of_one(entry));
            return;
        }
        if (offset == 0 && at == 0) {
            insert_block(0, block_of_one(entry));
            return;
        }
        constexpr int half = BLOCK_CAPACITY / 2;
        auto upper = std::make_unique<IndexBlock>();
        upper->count = BLOCK_CAPACITY - half;
        std::memcpy(upper->entries, block->entries + half,
                    sizeof(IndexEntry) * static_cast<size_t>(upper->count));
        block->count = half;
        insert_block(at + 1, std::move(upper));
        if (offset > half) {
            ++at;
            offset -= half;
            block = blocks[at].get();
        }
    }
    std::memmove(block->entries + offset + 1, block->entries + offset,
                 sizeof(IndexEntry) * static_cast<size_t>(block->count - offset));
    block->entries[offset] = entry;
    ++block->count;
    if (offset == 0) track_index.firsts[at] = entry;
}

// Sorts the list stably under the current method, drops the later of equal pairs, relinks
// the nodes and builds the index afresh.
void rebuild_in_order() {
    track_index = TrackIndex{};
    track_index.method = app.sort_method;
    std::vector<IndexEntry> entries;
    entries.reserve(static_cast<size_t>(std::max(app.track_count, 0)));
    for (TrackNode* node = app.track_head; node; node = node->next)
        entries.push_back(IndexEntry{folded_prefix(primary_text(node)), node});
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return compare_entries(a, b) < 0;
    });
    size_t kept = 0;
    for (const IndexEntry& entry : entries) {
        if (kept > 0 && compare_entries(entries[kept - 1], entry) == 0) continue;
        entries[kept++] = entry;
    }
    entries.resize(kept);
    for (size_t i = 0; i < kept; ++i)
        entries[i].node->next = i + 1 < kept ? entries[i + 1].node : nullptr;
    app.track_head = kept ? entries[0].node : nullptr;
    app.track_count = static_cast<int32_t>(kept);
    store.scattered = true;
    for (size_t first = 0; first < kept; first += BLOCK_FILL_ON_REBUILD) {
        auto block = std::make_unique<IndexBlock>();
        block->count = static_cast<int>(std::min<size_t>(BLOCK_FILL_ON_REBUILD, kept - first));
        std::copy_n(entries.begin() + static_cast<ptrdiff_t>(first), block->count, block->entries);
        track_index.firsts.push_back(block->entries[0]);
        track_index.blocks.push_back(std::move(block));
    }
}

// The index must describe the list that app holds: a list emptied from outside leaves a
// stale index, and a list built from outside (or a method changed while tracks are held) is
// brought into order first.
void keep_index_in_step() {
    if (!app.track_head) {
        if (!track_index.firsts.empty()) track_index = TrackIndex{};
        track_index.method = app.sort_method;
        return;
    }
    if (track_index.firsts.empty() || track_index.method != app.sort_method ||
        track_index.firsts[0].node != app.track_head)
        rebuild_in_order();
}

void paint_track_count(int32_t previous) {
    set_cursor(25, 4);
    set_color(14, 0);
    std::string digits = std::to_string(app.track_count);
    print_text(digits);
    int leftover = static_cast<int>(std::to_string(previous).size() - digits.size());
    if (leftover > 0) print_blanks(leftover);
}

}  // namespace

int compare_ignoring_case(std::string_view a, std::string_view b) {
    size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < common; ++i) {
        unsigned x = fold(a[i]), y = fold(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0) return 0;
    }
    unsigned x = i < a.size() ? fold(a[i]) : 0u;
    unsigned y = i < b.size() ? fold(b[i]) : 0u;
    return static_cast<int>(x) - static_cast<int>(y);
}

void add_track(std::string_view title, std::string_view artist) {
    title = until_nul(title);
    artist = until_nul(artist);
    keep_index_in_step();
    NewPair pair;
    pair.primary = track_index.method == SORT_BY_TITLE ? title : artist;
    pair.secondary = track_index.method == SORT_BY_TITLE ? artist : title;
    pair.prefix = folded_prefix(pair.primary);

    // The first block whose first entry is not smaller than the pair. A search that meets
    // an equal entry has found a duplicate: the list is in order and holds no equal pairs,
    // so the walk from the head would meet the same node before it found the place.
    const auto& firsts = track_index.firsts;
    size_t low = 0, high = firsts.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int result = compare_to_entry(pair, firsts[middle]);
        if (result == 0) return;
        if (result > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) {
        TrackNode* node = store_node(store, title, artist);
        node->next = app.track_head;
        app.track_head = node;
        insert_entry(0, 0, IndexEntry{pair.prefix, node});
        store.scattered = store.scattered || node->next != nullptr;
        bump_track_count();
        return;
    }
    // The place lies in the block before: after its first entry, at most at its end.
    size_t at = low - 1;
    const IndexBlock& block = *track_index.blocks[at];
    int inner_low = 1, inner_high = block.count;
    while (inner_low < inner_high) {
        int middle = inner_low + (inner_high - inner_low) / 2;
        int result = compare_to_entry(pair, block.entries[middle]);
        if (result == 0) return;
        if (result > 0) {
            inner_low = middle + 1;
        } else {
            inner_high = middle;
        }
    }
    TrackNode* previous = block.entries[inner_low - 1].node;
    TrackNode* node = store_node(store, title, artist);
    node->next = previous->next;
    previous->next = node;
    insert_entry(at, inner_low, IndexEntry{pair.prefix, node});
    store.scattered = store.scattered || node->next != nullptr;
    bump_track_count();
}

void bump_track_count() {
    ++app.track_count;
    set_cursor(25, 4);
    set_color(14, 0);
    print_number(app.track_count);
    console_flush_if_due();
}

void convert_list_underscores() {
    bool changed = false;
    for (TrackNode* node = app.track_head; node; node = node->next) {
        for (char* text : {node->title, node->artist}) {
            for (char* byte = text; *byte; ++byte) {
                if (*byte == '_') {
                    *byte = ' ';
                    changed = true;
                }
            }
        }
    }
    if (!changed) return;
    int32_t previous = app.track_count;
    rebuild_in_order();
    if (app.track_count != previous) paint_track_count(previous);
}

void clear_track_list() {
    track_index = TrackIndex{};
    store = TrackStore{};
    app.track_head = nullptr;
    app.track_count = 0;
}

void pack_track_list() {
    keep_index_in_step();
    if (!store.scattered) return;
    // Each node is reached through the index in list order, which also tells which nodes come
    // next, so the memory is asked for them a few places ahead.
    constexpr int AHEAD = 16;
    auto& blocks = track_index.blocks;
    TrackStore packed;
    TrackNode** link = &app.track_head;
    for (size_t b = 0; b < blocks.size(); ++b) {
        IndexBlock& block = *blocks[b];
        for (int i = 0; i < block.count; ++i) {
            const IndexEntry* ahead = nullptr;
            if (i + AHEAD < block.count) {
                ahead = &block.entries[i + AHEAD];
            } else if (b + 1 < blocks.size() && i + AHEAD - block.count < blocks[b + 1]->count) {
                ahead = &blocks[b + 1]->entries[i + AHEAD - block.count];
            }
            if (ahead) {
                __builtin_prefetch(ahead->node);
                __builtin_prefetch(reinterpret_cast<const char*>(ahead->node) + 64);
            }
            TrackNode* old = block.entries[i].node;
            TrackNode* moved = store_node(packed, old->title, old->artist);
            *link = moved;
            link = &moved->next;
            block.entries[i].node = moved;
        }
        track_index.firsts[b].node = block.entries[0].node;
    }
    *link = nullptr;
    store = std::move(packed);
}
