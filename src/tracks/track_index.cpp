#include "tracks/track_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tracks/name_key.h"

namespace {

// Each entry carries the first fifteen bytes of its node's primary sort key as two big-endian
// numbers, so that most comparisons are integer comparisons that do not reach the node; its
// last byte says whether those fifteen are the text's own first bytes (plain ASCII), so that
// two texts that agree on them are compared from there on. A copy of each block's first entry
// sits in one array for the first search.
constexpr size_t KEY_BYTES = 15;

struct Prefix {
    uint64_t high;
    uint64_t low;  // its lowest byte: 1 when the key bytes are the text's own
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

TrackIndex track_index;

Prefix key_prefix(const char* text) {
    unsigned char bytes[SORT_PREFIX_BYTES];
    bool own = sort_key_prefix(text, bytes) >= KEY_BYTES;
    bytes[KEY_BYTES] = own ? 1 : 0;
    uint64_t words[2] = {0, 0};
    for (size_t i = 0; i < SORT_PREFIX_BYTES; ++i)
        words[i / 8] = words[i / 8] << 8 | bytes[i];
    return Prefix{words[0], words[1]};
}

IndexEntry entry_of(TrackNode* node) {
    return IndexEntry{key_prefix(primary_text(node, track_index.method)), node};
}

// The pair order from its second step on: the primary sort keys from byte `primary_start`
// (SIZE_MAX when they are known to be equal), the secondary ones, then the fold keys of both.
int compare_after_prefix(const char* primary_a, const char* secondary_a, const char* primary_b,
                         const char* secondary_b, size_t primary_start) {
    if (primary_start != SIZE_MAX) {
        if (int order = compare_sort_keys(primary_a, primary_b, primary_start)) return order;
    }
    if (int order = compare_sort_keys(secondary_a, secondary_b)) return order;
    if (int order = compare_fold_keys(primary_a, primary_b)) return order;
    return compare_fold_keys(secondary_a, secondary_b);
}

// Equal key bytes that end in a 0 are whole keys, and equal; fifteen of a text's own bytes
// on both sides let the comparison go on after them.
int compare_entries(const IndexEntry& a, const IndexEntry& b) {
    if (a.prefix.high != b.prefix.high) return a.prefix.high < b.prefix.high ? -1 : 1;
    uint64_t a_low = a.prefix.low & ~uint64_t{0xFF}, b_low = b.prefix.low & ~uint64_t{0xFF};
    if (a_low != b_low) return a_low < b_low ? -1 : 1;
    size_t start = 0;
    if ((a_low & 0xFF00) == 0) {
        start = SIZE_MAX;
    } else if ((a.prefix.low & b.prefix.low & 0xFF) != 0) {
        start = KEY_BYTES;
    }
    SortMethod method = track_index.method;
    return compare_after_prefix(primary_text(a.node, method), secondary_text(a.node, method),
                                primary_text(b.node, method), secondary_text(b.node, method),
                                start);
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

// The first of entries[low, high) that is not smaller than `entry`; -1 when one is equal.
int first_not_smaller(const IndexEntry& entry, const IndexEntry* entries, size_t low, size_t high,
                      size_t& found) {
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        int result = compare_entries(entry, entries[middle]);
        if (result == 0) return -1;
        if (result > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    found = low;
    return 0;
}

}  // namespace

int compare_tracks(const char* primary_a, const char* secondary_a, const char* primary_b,
                   const char* secondary_b) {
    return compare_after_prefix(primary_a, secondary_a, primary_b, secondary_b, 0);
}

void index_clear(SortMethod method) {
    track_index = TrackIndex{};
    track_index.method = method;
}

int index_insert(TrackNode* node, TrackNode*& previous) {
    IndexEntry entry = entry_of(node);
    // The first block whose first entry is not smaller than the pair, then the place in the
    // block before it: after its first entry, at most at its end. A search that meets an
    // equal entry has found a duplicate.
    const auto& firsts = track_index.firsts;
    size_t block_after;
    if (first_not_smaller(entry, firsts.data(), 0, firsts.size(), block_after) != 0) return 0;
    if (block_after == 0) {
        insert_entry(0, 0, entry);
        previous = nullptr;
        return 1;
    }
    size_t at = block_after - 1;
    const IndexBlock& block = *track_index.blocks[at];
    size_t offset;
    if (first_not_smaller(entry, block.entries, 1, static_cast<size_t>(block.count), offset) != 0)
        return 0;
    previous = block.entries[offset - 1].node;
    insert_entry(at, static_cast<int>(offset), entry);
    return 1;
}

std::vector<TrackNode*> index_rebuild(TrackNode* head, size_t count) {
    index_clear(track_index.method);
    std::vector<IndexEntry> entries;
    entries.reserve(count);
    for (TrackNode* node = head; node; node = node->next)
        entries.push_back(entry_of(node));
    std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return compare_entries(a, b) < 0;
    });
    size_t kept = 0;
    for (const IndexEntry& entry : entries) {
        if (kept > 0 && compare_entries(entries[kept - 1], entry) == 0) continue;
        entries[kept++] = entry;
    }
    entries.resize(kept);
    std::vector<TrackNode*> nodes;
    nodes.reserve(kept);
    for (size_t first = 0; first < kept; first += BLOCK_FILL_ON_REBUILD) {
        auto block = std::make_unique<IndexBlock>();
        block->count = static_cast<int>(std::min<size_t>(BLOCK_FILL_ON_REBUILD, kept - first));
        std::copy_n(entries.begin() + static_cast<ptrdiff_t>(first), block->count, block->entries);
        track_index.firsts.push_back(block->entries[0]);
        track_index.blocks.push_back(std::move(block));
    }
    for (const IndexEntry& entry : entries)
        nodes.push_back(entry.node);
    return nodes;
}

void index_move_nodes(const std::function<TrackNode*(const TrackNode*)>& move) {
    // The index tells which nodes come next, so the memory is asked for them a few places
    // ahead of the one being moved.
    constexpr int AHEAD = 16;
    auto& blocks = track_index.blocks;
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
            block.entries[i].node = move(block.entries[i].node);
        }
        track_index.firsts[b].node = block.entries[0].node;
    }
}
