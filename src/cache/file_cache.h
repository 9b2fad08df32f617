// The file cache: what each file gave (its MediaFile), kept in one SQLite database by the
// file's path with its stamp, so that a scan reads again only the files that changed. Every
// SQLite call stands in file_cache.cpp. Any fault of the cache (it cannot be made, it is
// damaged, not ours or busy) turns into working without it and one message; the answers
// are always those the files give.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cache/loaded_rows.h"
#include "media/media_file.h"

struct sqlite3;
struct sqlite3_stmt;

struct FileCache {
    sqlite3* db = nullptr;  // null: no cache (never opened, or given up)
    sqlite3_stmt* select_below = nullptr;
    sqlite3_stmt* select_one = nullptr;
    sqlite3_stmt* replace_row = nullptr;
    sqlite3_stmt* delete_row = nullptr;
    sqlite3_stmt* select_splits = nullptr;
    sqlite3_stmt* delete_splits = nullptr;
    sqlite3_stmt* insert_split = nullptr;
    std::string path;
    // Why the cache is not used, one line without "melodex: " or a line end; empty while all
    // is well. Set once, at the first fault; the caller shows it.
    std::string fault;
    std::string fault_reason;  // the reason alone, for the message log
};

struct RowAsking;

struct CacheRow {
    std::string path;
    MediaFile file;
};

// $XDG_CACHE_HOME/melodex/files.sqlite, or ~/.cache/melodex/files.sqlite where the variable
// is unset, empty or not an absolute path; empty when there is no home folder either.
std::string default_cache_path();

// The path a file is kept under: absolute (relative to the working folder) and lexically
// normal, so "./a//b.mp3" and "a/b.mp3" are one row.
std::string cache_key_path(std::string_view path);

// Opens (or creates) the cache at `path`, with its folders (mode 0700) when `make_folders`.
// A damaged file, or one that is not ours, is moved aside to `path`.damaged; one written by
// an older version of ours is rebuilt in place. Returns 1 when the cache is open, else 0
// with `fault` set.
int cache_open(FileCache& cache, const std::string& path, bool make_folders);
void cache_close(FileCache& cache);

// Loads the rows of the files below the folder `folder` (a key path): all of them, or with
// `with_subfolders` false only those in the folder itself. Returns 1, or 0 with the cache
// given up and `rows` empty.
// `splits_found` (may be null) gets the count of keys kept to split the load at.
int cache_rows_below(FileCache& cache, std::string_view folder, bool with_subfolders,
                     LoadedRows& rows, size_t* splits_found = nullptr);

// The same for one file, asked of the database itself. Returns 1 when the row counts.
int cache_find_one(FileCache& cache, std::string_view path, const FileStamp& stamp, unsigned parts,
                   MediaFile& file);

// Keeps `keys` (in their order, below `folder`) as where the rows below `folder` load split,
// in place of those kept before. Returns 1, or 0 with the cache given up.
int cache_keep_splits(FileCache& cache, std::string_view folder,
                      const std::vector<std::string>& keys);

// Whether a read is worth keeping: every part asked for was read.
bool cache_worth_keeping(const MediaFile& file);

// In one transaction, drops the rows of `dropped` and writes `rows` over any row of their
// paths. Returns 1, or 0 with the cache given up (the rows are then simply not kept).
int cache_write(FileCache& cache, const std::vector<std::string>& dropped,
                const std::vector<CacheRow>& rows);

// Whether the row holds every part of `parts`.
bool cache_row_has(const MediaFile& row, unsigned parts);
// Whether the loaded row counts for the file `name` of the folder `folder_fd` that `parts`
// are asked of, under the stamp fstatat gives it now.
bool cache_row_counts_now(const LoadedRow& row, int folder_fd, const char* name, unsigned parts);
// Whether the loaded row counts for a file of the stamp `stamp` that `parts` are asked of.
bool cache_row_counts(const LoadedRow& row, const FileStamp& stamp, unsigned parts);
// After a read of `parts`: the parts not asked for that `row` (may be null) holds under the
// stamp of the read.
void cache_lend_parts(const MediaFile* row, unsigned parts, MediaFile& file);
// The same with a loaded row of `rows`.
void cache_lend_loaded_parts(const LoadedRows& rows, const LoadedRow* row, unsigned parts,
                             MediaFile& file);

// Reads the file `name` of the folder `folder_fd` (kept as `path`) as read_media_file does,
// but first gives the row of `rows` (may be null) when it counts under the stamp fstatat
// gives the file, opening nothing. Returns 2 for a row, 1 for a read, 0 when the file could
// not be read (`file` says why). A row of the same stamp lends the parts not asked for.
int read_media_file_cached(const LoadedRows* rows, int folder_fd, const char* name,
                           std::string_view path, unsigned parts, MediaFile& file);

// What one scan of a folder does with the cache: the rows below it, loaded once (on threads
// of their own, while the scan starts listing) and only read while the scan's helpers look
// files up; the files the scan met and those it read.
struct CacheScan {
    FileCache cache;
    std::string folder;  // the folder scanned, as a key path
    std::string prefix;  // the start of the key paths below it: `folder` and "/"
    bool with_subfolders = true;
    LoadedRows rows;
    std::vector<CacheRow> fresh;  // read, not yet handed to the writing
    // The loader's thread then writes what the scan hands over, in the scan's one transaction
    // (`cache` is its own until the scan ends), and the rows to drop at the end.
    std::thread loader;
    std::atomic<bool> loaded{false};  // `cache` and `rows` are the loader's until it is set
    // Until the rows are loaded, the folder helpers ask the database itself, each on a
    // connection of its own, once the cache is open and found ours (`opened`).
    std::string cache_file;
    unsigned long generation = 0;  // this scan's, among all scans of the run
    std::atomic<bool> opened{false};
    std::mutex early_mutex;
    std::vector<std::shared_ptr<RowAsking>> askings;  // each thread's; under early_mutex
    std::vector<std::string> early_served;  // the rows the asking served; under early_mutex
    std::mutex write_mutex;
    std::condition_variable write_wake;
    std::vector<CacheRow> to_write;  // under write_mutex
    bool write_ending = false;       // under write_mutex
    std::vector<std::string> to_drop;
    bool complete = false;  // set with write_ending: the scan went through
    // The loader's: the keys its load found kept to split at, and samples of the keys loaded
    // and written, to keep new ones from.
    size_t splits_found = 0;
    std::vector<std::string> samples;
    int written = 0;  // the writing's result: 1, or 0 with the fault set
    // Set once the writing is over and the loader touches the scan no more (it goes on to free
    // the rows and close the connections on its own).
    std::atomic<bool> written_out{false};
};

// Opens the cache at `cache_path` (the default location when empty) and loads the rows below
// `folder` on a thread of its own; cache_scan_rows waits for them.
void cache_scan_start(CacheScan& scan, const std::string& cache_path, std::string_view folder,
                      bool with_subfolders);
// The same, waiting for the rows. Returns 1, or 0 with `scan.cache.fault` set (the scan goes
// on without it).
int cache_scan_begin(CacheScan& scan, const std::string& cache_path, std::string_view folder,
                     bool with_subfolders);
// The loaded rows, null when the cache is not used; waits for the load. Any thread may ask.
LoadedRows* cache_scan_rows(CacheScan& scan);
// Whether the load is over (cache_scan_rows would not wait).
bool cache_scan_loaded(const CacheScan& scan);
// Whether the cache is open for asking, or the load over (it then gave up or not).
bool cache_scan_usable(const CacheScan& scan);
// Whether the load may still give rows, or gave some; any thread may ask.
bool cache_scan_may_have_rows(const CacheScan& scan);
// The row of `path` (a key path), whatever its stamp, or null; waits for the load.
LoadedRow* cache_scan_row(CacheScan& scan, std::string_view path);
// The rows of `count` key paths, into `found` (null where none); waits for the load. False
// when the cache is not used.
bool cache_scan_rows_of(CacheScan& scan, const std::string_view* paths, size_t count,
                        LoadedRow** found);
// What the row holds, into `file`: the file is served by its row. With `tags_only`, its
// stamp, states and tags alone.
void cache_scan_serve(const CacheScan& scan, const LoadedRow& row, MediaFile& file,
                      bool tags_only = false);
// On any thread, for a file of the stamp `stamp` whose row is `row`: when the row counts for
// `parts`, marks the row met and appends its record to `bytes` (true). Each row is given to
// one thread at most.
bool cache_scan_take_row(CacheScan& scan, LoadedRow& row, const FileStamp& stamp, unsigned parts,
                         std::string& bytes);
// What asking the database for a file's row gave: nothing known (not asked, or the row does
// not count), no row, or a row that counts (its record appended to the caller's bytes).
enum RowAnswer { ROW_UNKNOWN, ROW_NONE, ROW_SERVED };
// On any thread while the rows load (a folder helper, say): asks the database for the rows
// of the files in the folder of the key path `prefix` (ending in "/"), on a connection of
// the thread's own, for cache_scan_ask_row to answer from (nothing is asked again for the
// folder it asked for last).
void cache_scan_ask_folder(CacheScan& scan, std::string_view prefix);
// A file of that folder of the stamp `stamp` that `parts` are asked of: a RowAnswer.
int cache_scan_ask_row(CacheScan& scan, std::string_view path, const FileStamp& stamp,
                       unsigned parts, std::string& bytes);
// The title and artist of a record cache_scan_take_row kept, as views into it; false for no
// record.
bool cache_served_tags(std::string_view record, std::string_view& title, std::string_view& artist);
// A record cache_scan_take_row kept, into `file` under `stamp`; with `tags_only`, its states
// and tags alone (the rest of `file` left as it was).
void cache_serve_record(std::string_view record, const FileStamp& stamp, bool tags_only,
                        MediaFile& file);
// Notes a file the scan met, on the scan's own thread: `row` is its row (may be null), which
// served the file when `served`; otherwise `file` is what a read gave, moved into the rows to
// keep under `path` when it is worth keeping.
void cache_scan_note(CacheScan& scan, LoadedRow* row, bool served, std::string_view path,
                     MediaFile& file);
// The same for a file known by its path alone, whose record is copied.
void cache_scan_file(CacheScan& scan, std::string_view path, const MediaFile& file);
// Writes what the scan read and, when it went through (`complete`), drops the rows of files
// it no longer found. Returns 1, or 0 with the fault set. The rows are freed and the
// connections closed after, off the scan's thread (by the next scan's end, or the run's, all
// of it is done).
int cache_scan_end(CacheScan& scan, bool complete);
// Waits until the last scan has freed and closed all it used.
void cache_scans_finish();
