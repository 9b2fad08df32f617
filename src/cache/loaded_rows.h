// The rows of the file cache loaded for one scan, kept in a few blocks (one for each part of
// the load): every path and record side by side, a small entry for each row, and an index of
// open addressing over the entries. Tens of thousands of rows are loaded and freed with a handful
// of allocations, where a map of strings and records made and freed several for each row; a record
// is decoded only when its file is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "media/media_file.h"

struct LoadedRow {
    uint64_t hash = 0;
    uint32_t path_at = 0;  // the path, then the record, in the block `block` of LoadedRows
    uint16_t block = 0;
    uint32_t path_size = 0;
    uint32_t record_size = 0;
    FileStamp stamp;
    ReadState tags_state = NOT_READ;
    ReadState facts_state = NOT_READ;
    bool seen = false;  // the scan met the file; only the scan's own thread touches it
};

struct LoadedRows {
    std::vector<std::vector<char>> blocks;  // rows are added to the last
    std::vector<LoadedRow> rows;
    std::vector<uint32_t> slots;  // a row's place + 1, or 0 for a free slot
};

// Adds a row; `file` is its record decoded (for the states), `record` its bytes. False when
// the block cannot hold it (over 4 GiB of paths and records).
bool loaded_rows_add(LoadedRows& rows, std::string_view path, const MediaFile& file,
                     std::string_view record);
// Room for a block of `block_bytes` and the entries of the rows of a database of
// `database_bytes`, taken at once: growing them row by row would ask the system for memory
// again and again while the scan's threads need it too.
void loaded_rows_reserve(LoadedRows& rows, size_t block_bytes, size_t database_bytes);
// Takes in every row of `from`, whose keys all come after those of `rows`, with its blocks
// (nothing is copied but the entries). False when there would be too many blocks.
bool loaded_rows_append(LoadedRows& rows, LoadedRows&& from);
// Builds the index once every row is added; before, loaded_rows_find finds nothing.
void loaded_rows_index(LoadedRows& rows);
// The rows of `count` paths at once, into `found` (null where there is none): the memory of
// one is fetched while the next are looked at, so a batch costs little more than one lookup.
void loaded_rows_find_many(LoadedRows& rows, const std::string_view* paths, size_t count,
                           LoadedRow** found);
// The row of `path`, or null. Any thread may ask once the index is built.
LoadedRow* loaded_rows_find(LoadedRows& rows, std::string_view path);
const LoadedRow* loaded_rows_find(const LoadedRows& rows, std::string_view path);

std::string_view loaded_row_path(const LoadedRows& rows, const LoadedRow& row);
std::string_view loaded_row_record(const LoadedRows& rows, const LoadedRow& row);
// The row's record, into `file` with its stamp.
void loaded_row_decode(const LoadedRows& rows, const LoadedRow& row, MediaFile& file);

void loaded_rows_clear(LoadedRows& rows);
// Empties `rows` but keeps their memory, for rows loaded again and again.
void loaded_rows_reuse(LoadedRows& rows);
size_t loaded_rows_count(const LoadedRows& rows);
