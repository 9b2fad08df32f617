/*
 * Rows go in through loaded_rows_add or loaded_rows_append, then loaded_rows_index builds the slot
 * table that both kinds of lookup walk. A row holds offsets into its block rather than pointers,
 * so a block may grow or move to another LoadedRows without breaking it. Adding or appending does
 * not update the slots, so the index has to be built after the last of them. Lookups hand out
 * pointers into the row vector, and path and record views point into the blocks, so both last only
 * while those stay unchanged.
 */
#include "cache/loaded_rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

#include "cache/cache_record.h"

namespace {

// Adding and searching must both hash through here, or a stored row would never match.
uint64_t path_hash(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

// Linear probing from the hash's home slot, wrapping at the end of the table. The template serves
// const and mutable rows alike, the pointer type following that of `rows`. The loop has no bound
// of its own: it relies on loaded_rows_index leaving free slots.
template <typename Rows>
auto find_in(Rows& rows, std::string_view path) -> decltype(&rows.rows[0]) {
    if (rows.slots.empty()) return nullptr;
    uint64_t hash = path_hash(path);
    size_t mask = rows.slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        uint32_t slot = rows.slots[at];
        if (slot == 0) return nullptr;
        auto& row = rows.rows[slot - 1];
        // The stored hash is compared first, so path bytes are read only for a likely match; equal
        // hashes alone do not prove equal paths.
        if (row.hash == hash && loaded_row_path(rows, row) == path) return &row;
    }
}

}  // namespace

bool loaded_rows_add(LoadedRows& rows, std::string_view path, const MediaFile& file,
                     std::string_view record) {
    if (rows.blocks.empty()) rows.blocks.emplace_back();
    std::vector<char>& block = rows.blocks.back();
    // Tested before the entry is made, so a refused row leaves no half-filled entry, and the
    // offset and sizes below fit in 32 bits.
    if (block.size() + path.size() + record.size() > UINT32_MAX) return false;
    LoadedRow& row = rows.rows.emplace_back();
    row.hash = path_hash(path);
    row.path_at = static_cast<uint32_t>(block.size());
    row.block = static_cast<uint16_t>(rows.blocks.size() - 1);
    row.path_size = static_cast<uint32_t>(path.size());
    row.record_size = static_cast<uint32_t>(record.size());
    row.stamp = file.stamp;
    row.tags_state = file.tags_state;
    row.facts_state = file.facts_state;
    block.insert(block.end(), path.begin(), path.end());
    block.insert(block.end(), record.begin(), record.end());
    return true;
}

void loaded_rows_reserve(LoadedRows& rows, size_t block_bytes, size_t database_bytes) {
    if (rows.blocks.empty()) rows.blocks.emplace_back();
    rows.blocks.back().reserve(block_bytes);
    rows.rows.reserve(database_bytes / 64);  // a row takes 64 bytes or more but for short paths
}

bool loaded_rows_append(LoadedRows& rows, LoadedRows&& from) {
    size_t shift = rows.blocks.size();
    // Block numbers are 16 bits wide. The test precedes every move, so on false both sides keep
    // their rows.
    if (shift + from.blocks.size() > UINT16_MAX) return false;
    for (std::vector<char>& block : from.blocks)
        rows.blocks.push_back(std::move(block));
    rows.rows.reserve(rows.rows.size() + from.rows.size());
    for (LoadedRow row : from.rows) {
        // Blocks keep their order behind the existing ones: with 2 blocks already here, block 0 of
        // `from` becomes block 2. Offsets within a block stay as they were.
        row.block = static_cast<uint16_t>(row.block + shift);
        rows.rows.push_back(row);
    }
    from = LoadedRows{};
    return true;
}

void loaded_rows_index(LoadedRows& rows) {
    // At most half full, so a search ends after a slot or two.
    rows.slots.assign(std::bit_ceil(2 * rows.rows.size() + 2), 0);
    size_t mask = rows.slots.size() - 1;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        const LoadedRow& row = rows.rows[i];
        // Paths are the table's key: each comes once.
        size_t at = row.hash & mask;
        while (rows.slots[at] != 0)
            at = (at + 1) & mask;
        rows.slots[at] = static_cast<uint32_t>(i + 1);
    }
}

void loaded_rows_find_many(LoadedRows& rows, const std::string_view* paths, size_t count,
                           LoadedRow** found) {
    // Paths go in groups of 16, so 20 paths make a group of 16 and one of 4. Each pass prefetches
    // what the next one reads.
    constexpr size_t GROUP = 16;
    if (rows.slots.empty()) {
        std::fill(found, found + count, nullptr);
        return;
    }
    size_t mask = rows.slots.size() - 1;
    for (size_t first = 0; first < count; first += GROUP) {
        size_t end = std::min(count, first + GROUP);
        uint64_t hashes[GROUP];
        for (size_t i = first; i < end; ++i) {
            hashes[i - first] = path_hash(paths[i]);
            __builtin_prefetch(&rows.slots[hashes[i - first] & mask]);
        }
        // The first row each path's slot names, and then the path bytes of that row.
        for (size_t i = first; i < end; ++i) {
            uint32_t slot = rows.slots[hashes[i - first] & mask];
            // A free home slot already proves the path absent, so this null is final and needs no
            // probing.
            found[i] = slot ? &rows.rows[slot - 1] : nullptr;
            if (found[i]) __builtin_prefetch(found[i]);
        }
        for (size_t i = first; i < end; ++i)
            if (found[i])
                __builtin_prefetch(rows.blocks[found[i]->block].data() + found[i]->path_at);
        for (size_t i = first; i < end; ++i) {
            LoadedRow* row = found[i];
            if (row && (row->hash != hashes[i - first] || loaded_row_path(rows, *row) != paths[i]))
                found[i] = find_in(rows, paths[i]);  // further along its slots
        }
    }
}

LoadedRow* loaded_rows_find(LoadedRows& rows, std::string_view path) {
    return find_in(rows, path);
}

const LoadedRow* loaded_rows_find(const LoadedRows& rows, std::string_view path) {
    return find_in(rows, path);
}

std::string_view loaded_row_path(const LoadedRows& rows, const LoadedRow& row) {
    return {rows.blocks[row.block].data() + row.path_at, row.path_size};
}

std::string_view loaded_row_record(const LoadedRows& rows, const LoadedRow& row) {
    return {rows.blocks[row.block].data() + row.path_at + row.path_size, row.record_size};
}

void loaded_row_decode(const LoadedRows& rows, const LoadedRow& row, MediaFile& file) {
    // The record was checked when it was loaded.
    decode_cache_record(loaded_row_record(rows, row), file);
    file.stamp = row.stamp;
}

void loaded_rows_clear(LoadedRows& rows) {
    rows = LoadedRows{};
}

void loaded_rows_reuse(LoadedRows& rows) {
    for (std::vector<char>& block : rows.blocks)
        block.clear();
    // The first block stays with its capacity and any others are dropped; with none, the minimum
    // keeps the count at 0.
    rows.blocks.resize(std::min<size_t>(rows.blocks.size(), 1));
    rows.rows.clear();
    // With no slots, lookups return null until the index is built again.
    rows.slots.clear();
}

size_t loaded_rows_count(const LoadedRows& rows) {
    return rows.rows.size();
}
