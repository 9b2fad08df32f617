#include "cache/file_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "cache/cache_record.h"
#include "media/media_read.h"

namespace {

// "MLDX": the application id that tells our database from another program's.
constexpr int APPLICATION_ID = 0x4D4C4458;
// The layout of the files table; a cache of a lower version of ours is rebuilt in place.
// Version 2: the stamp in columns, the rest of the record in one (cache_record.h). Version 3:
// the keys the rows of a folder load split at.
constexpr int SCHEMA_VERSION = 3;
constexpr int BUSY_TIMEOUT_MS = 3000;

// The columns in the order every statement binds and reads them.
enum Column : int {
    COL_PATH,
    COL_DEVICE,
    COL_INODE,
    COL_SIZE,
    COL_MODIFIED,
    COL_CHANGED,
    COL_RECORD,
    COLUMN_COUNT,
};

constexpr const char CREATE_TABLE[] =
    "CREATE TABLE IF NOT EXISTS files(path BLOB PRIMARY KEY NOT NULL, device INTEGER, "
    "inode INTEGER, size INTEGER, modified_ns INTEGER, changed_ns INTEGER, record BLOB) "
    "WITHOUT ROWID";
constexpr const char CREATE_SPLITS[] =
    "CREATE TABLE IF NOT EXISTS splits(key BLOB PRIMARY KEY NOT NULL) WITHOUT ROWID";
constexpr const char SELECT_SPLITS[] = "SELECT key FROM splits WHERE key > ?1 AND key < ?2";
constexpr const char DELETE_SPLITS[] = "DELETE FROM splits WHERE key >= ?1 AND key < ?2";
constexpr const char INSERT_SPLIT[] = "INSERT OR REPLACE INTO splits(key) VALUES(?1)";

#define ALL_COLUMNS "path, device, inode, size, modified_ns, changed_ns, record"

constexpr const char SELECT_BELOW[] =
    "SELECT " ALL_COLUMNS " FROM files WHERE path >= ?1 AND path < ?2";
constexpr const char SELECT_BELOW_DESCENDING[] =
    "SELECT " ALL_COLUMNS " FROM files WHERE path >= ?1 AND path < ?2 ORDER BY path DESC";
constexpr const char SELECT_ONE[] = "SELECT " ALL_COLUMNS " FROM files WHERE path = ?1";
constexpr const char REPLACE_ROW[] =
    "INSERT OR REPLACE INTO files(" ALL_COLUMNS ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char DELETE_ROW[] = "DELETE FROM files WHERE path = ?1";

#undef ALL_COLUMNS

bool is_damage(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

// Every statement a cache keeps prepared.
constexpr sqlite3_stmt* FileCache::*STATEMENTS[] = {
    &FileCache::select_below, &FileCache::select_one,    &FileCache::replace_row,
    &FileCache::delete_row,   &FileCache::select_splits, &FileCache::delete_splits,
    &FileCache::insert_split,
};

void finalize_all(FileCache& cache) {
    for (sqlite3_stmt* FileCache::*statement : STATEMENTS) {
        sqlite3_finalize(cache.*statement);
        cache.*statement = nullptr;
    }
}

// The open connection of `cache` and its statements, moved out; `cache` keeps its path and
// fault.
FileCache connection_of(FileCache& cache) {
    FileCache moved;
    std::swap(moved.db, cache.db);
    for (sqlite3_stmt* FileCache::*statement : STATEMENTS)
        std::swap(moved.*statement, cache.*statement);
    return moved;
}

// Moves a damaged file, or one that is not ours, out of the way, with the journal files that
// belong to it (which would otherwise be applied to the next database of that name).
bool move_aside(const std::string& path) {
    bool moved = std::rename(path.c_str(), (path + ".damaged").c_str()) == 0;
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    return moved;
}

// Gives the cache up for the rest of the run: closes it, moves the file aside when it is
// damaged or not ours, and keeps the one message.
int give_up(FileCache& cache, const std::string& reason, bool damaged) {
    finalize_all(cache);
    if (cache.db) sqlite3_close(cache.db);
    cache.db = nullptr;
    if (!cache.fault.empty()) return 0;
    cache.fault_reason = reason;
    std::string text = cache.path + ": " + reason;
    if (damaged && move_aside(cache.path)) text += "; moved aside to " + cache.path + ".damaged";
    cache.fault = text + "; working without the file cache";
    return 0;
}

int give_up_code(FileCache& cache, int code) {
    std::string reason = sqlite3_errstr(code);
    if ((code & 0xFF) == SQLITE_CANTOPEN && errno != 0) reason = std::strerror(errno);
    return give_up(cache, reason, is_damage(code));
}

int execute(FileCache& cache, const char* sql) {
    return sqlite3_exec(cache.db, sql, nullptr, nullptr, nullptr);
}

// The one integer a pragma or a count gives; SQLITE_OK or the error.
int query_number(FileCache& cache, const char* sql, long long& value) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(cache.db, sql, -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return code;
}

// Makes the folders above the file, each new one mode 0700 (the cache says which files a
// user has).
int make_parent_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// Builds the table in an empty database or over an older version of ours.
int build_schema(FileCache& cache, bool replace) {
    int code = execute(cache, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) return code;
    long long tables = 0;
    code = query_number(cache, "SELECT count(*) FROM sqlite_schema", tables);
    long long version = 0;
    if (code == SQLITE_OK) code = query_number(cache, "PRAGMA user_version", version);
    // Another run may have built it meanwhile.
    bool built = tables > 0 && version == SCHEMA_VERSION;
    if (code == SQLITE_OK && !built && replace)
        code = execute(cache, "DROP TABLE IF EXISTS files; DROP TABLE IF EXISTS splits");
    if (code == SQLITE_OK && !built) code = execute(cache, CREATE_TABLE);
    if (code == SQLITE_OK && !built) code = execute(cache, CREATE_SPLITS);
    if (code == SQLITE_OK && !built) {
        std::string pragmas = "PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
                              "; PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
        code = execute(cache, pragmas.c_str());
    }
    if (code == SQLITE_OK) code = execute(cache, "COMMIT");
    if (code != SQLITE_OK) execute(cache, "ROLLBACK");
    return code;
}

// Turns the journal to WAL. The change takes the whole file for a moment and, unlike other
// statements, answers "busy" at once while another run holds it, so it is tried again for as
// long as a busy statement would wait.
int use_wal(FileCache& cache) {
    constexpr int PAUSE_MS = 5;
    int code = SQLITE_OK;
    for (int waited = 0; waited <= BUSY_TIMEOUT_MS; waited += PAUSE_MS) {
        code = execute(cache, "PRAGMA journal_mode = WAL");
        if ((code & 0xFF) != SQLITE_BUSY) return code;
        sqlite3_sleep(PAUSE_MS);
    }
    return code;
}

int prepare(FileCache& cache, const char* sql, sqlite3_stmt*& statement) {
    return sqlite3_prepare_v3(cache.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
}

// The first free byte string after every path that starts with `prefix`: the prefix's last
// byte ("/") raised by one.
std::string prefix_end(std::string prefix) {
    prefix.back() = static_cast<char>(prefix.back() + 1);
    return prefix;
}

void bind_text(sqlite3_stmt* statement, int column, std::string_view text) {
    sqlite3_bind_blob64(statement, column + 1, text.data(), text.size(), SQLITE_STATIC);
}

void bind_number(sqlite3_stmt* statement, int column, int64_t value) {
    sqlite3_bind_int64(statement, column + 1, value);
}

void bind_row(sqlite3_stmt* statement, std::string_view path, const MediaFile& file,
              std::string& record) {
    const FileStamp& stamp = file.stamp;
    bind_text(statement, COL_PATH, path);
    bind_number(statement, COL_DEVICE, static_cast<int64_t>(stamp.device));
    bind_number(statement, COL_INODE, static_cast<int64_t>(stamp.inode));
    bind_number(statement, COL_SIZE, static_cast<int64_t>(stamp.size));
    bind_number(statement, COL_MODIFIED, stamp.modified_ns);
    bind_number(statement, COL_CHANGED, stamp.changed_ns);
    record.clear();
    encode_cache_record(file, record);
    bind_text(statement, COL_RECORD, record);
}

// Reads one row; false when it holds something no Melodex writes (a value of the wrong type
// or out of its field's range, a record that does not decode), which makes the whole file
// suspect.
struct RowReader {
    sqlite3_stmt* statement;
    bool sound = true;

    int64_t number(int column, int64_t low, int64_t high) {
        if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) {
            sound = false;
            return 0;
        }
        int64_t value = sqlite3_column_int64(statement, column);
        if (value < low || value > high) sound = false;
        return sound ? value : 0;
    }
    // Any 64-bit pattern: the unsigned fields of the stamp are stored as their bits.
    uint64_t bits(int column) {
        return static_cast<uint64_t>(number(column, INT64_MIN, INT64_MAX));
    }
    std::string_view bytes(int column) {
        int type = sqlite3_column_type(statement, column);
        if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
            if (type != SQLITE_NULL) sound = false;  // an empty blob reads back as NULL
            return {};
        }
        const void* data = sqlite3_column_blob(statement, column);
        int size = sqlite3_column_bytes(statement, column);
        return data ? std::string_view(static_cast<const char*>(data), static_cast<size_t>(size))
                    : std::string_view();
    }
};

// The row's path and record, valid until the statement steps on; the record decoded goes
// into `file`.
bool read_row(sqlite3_stmt* statement, std::string_view& path, std::string_view& record,
              MediaFile& file) {
    RowReader row{statement};
    path = row.bytes(COL_PATH);
    FileStamp& stamp = file.stamp;
    stamp.device = row.bits(COL_DEVICE);
    stamp.inode = row.bits(COL_INODE);
    stamp.size = static_cast<uint64_t>(row.number(COL_SIZE, 0, INT64_MAX));
    stamp.modified_ns = row.number(COL_MODIFIED, INT64_MIN, INT64_MAX);
    stamp.changed_ns = row.number(COL_CHANGED, INT64_MIN, INT64_MAX);
    if (sqlite3_column_type(statement, COL_RECORD) != SQLITE_BLOB) return false;
    record = row.bytes(COL_RECORD);
    return row.sound && !path.empty() && decode_cache_record(record, file);
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

template <typename Row>
bool row_counts(const Row& row, const FileStamp& stamp, unsigned parts) {
    if (!same_stamp(row.stamp, stamp)) return false;
    if ((parts & MEDIA_TAGS) && row.tags_state != READ_DONE) return false;
    if ((parts & MEDIA_FACTS) && row.facts_state != READ_DONE) return false;
    return true;
}

constexpr const char NONSENSE[] = "a row holds values Melodex never writes";

}  // namespace

std::string default_cache_path() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/melodex/files.sqlite";
    const char* home = std::getenv("HOME");
    std::string folder = home && home[0] ? home : "";
    if (folder.empty()) {
        const passwd* entry = getpwuid(getuid());
        if (entry && entry->pw_dir) folder = entry->pw_dir;
    }
    if (folder.empty()) return {};
    return folder + "/.cache/melodex/files.sqlite";
}

std::string cache_key_path(std::string_view path) {
    std::filesystem::path whole(path);
    if (whole.is_relative()) {
        std::error_code ignored;
        whole = std::filesystem::current_path(ignored) / whole;
    }
    std::string key = whole.lexically_normal().string();
    // A folder's key has no "/" at its end; the root alone is "/".
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

int cache_open(FileCache& cache, const std::string& path, bool make_folders) {
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    cache_close(cache);
    cache.path = path;
    cache.fault.clear();
    cache.fault_reason.clear();
    if (path.empty()) return give_up(cache, "there is no home folder to keep it in", false);
    if (make_folders) {
        int error = make_parent_folders(path);
        if (error != 0) return give_up(cache, std::strerror(error), false);
    }
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return give_up(cache, "not a regular file", false);
    errno = 0;
    int code =
        sqlite3_open_v2(path.c_str(), &cache.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) return give_up_code(cache, code);
    sqlite3_extended_result_codes(cache.db, 1);
    sqlite3_busy_timeout(cache.db, BUSY_TIMEOUT_MS);
    // Closing leaves the log of changes as it is: copying it into the database (with its
    // syncs) was a tenth of a first scan's time. The next scan does it while it runs.
    sqlite3_db_config(cache.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // One read transaction, so another run building the cache meanwhile is seen whole or
    // not at all.
    long long application = 0, version = 0, tables = 0;
    code = execute(cache, "BEGIN");
    if (code == SQLITE_OK) code = query_number(cache, "PRAGMA application_id", application);
    if (code == SQLITE_OK) code = query_number(cache, "PRAGMA user_version", version);
    if (code == SQLITE_OK) code = query_number(cache, "SELECT count(*) FROM sqlite_schema", tables);
    if (!sqlite3_get_autocommit(cache.db)) execute(cache, "COMMIT");
    if (code != SQLITE_OK) return give_up_code(cache, code);
    bool empty = tables == 0 && application == 0 && version == 0;
    if (!empty && application != APPLICATION_ID)
        return give_up(cache, "not a Melodex file cache", true);
    if (version > SCHEMA_VERSION)
        return give_up(
            cache, "written by a newer Melodex (schema version " + std::to_string(version) + ")",
            true);
    code = use_wal(cache);
    if (code == SQLITE_OK) code = execute(cache, "PRAGMA synchronous = NORMAL");
    if (code == SQLITE_OK && (empty || version < SCHEMA_VERSION))
        code = build_schema(cache, !empty);
    if (code == SQLITE_OK) code = prepare(cache, SELECT_BELOW, cache.select_below);
    if (code == SQLITE_OK) code = prepare(cache, SELECT_ONE, cache.select_one);
    if (code == SQLITE_OK) code = prepare(cache, REPLACE_ROW, cache.replace_row);
    if (code == SQLITE_OK) code = prepare(cache, DELETE_ROW, cache.delete_row);
    if (code == SQLITE_OK) code = prepare(cache, SELECT_SPLITS, cache.select_splits);
    if (code == SQLITE_OK) code = prepare(cache, DELETE_SPLITS, cache.delete_splits);
    if (code == SQLITE_OK) code = prepare(cache, INSERT_SPLIT, cache.insert_split);
    // Our id and version over a table that does not take our statements: damaged.
    if ((code & 0xFF) == SQLITE_ERROR) return give_up(cache, sqlite3_errmsg(cache.db), true);
    if (code != SQLITE_OK) return give_up_code(cache, code);
    return 1;
}

void cache_close(FileCache& cache) {
    finalize_all(cache);
    if (cache.db) sqlite3_close(cache.db);
    cache.db = nullptr;
}

namespace {

// The rows of a scan load in parts, each on a connection and a thread of its own, split at
// keys the last scans of the folder kept (none: one part). Four read the rows of a large tree
// in well under half the time one takes; more cost the scan more than they saved
// (bench/README.md).
constexpr size_t LOAD_PARTS = 4;
// A connection that reads its rows once through keeps only so many pages: SQLite then reuses
// their buffers instead of asking for more memory a page at a time, which on many threads at
// once fought over the process's memory map.
constexpr const char STREAMING_CACHE[] = "PRAGMA cache_size = 32";

struct PartLoad {
    std::string from, to;  // the keys of the part: from `from` up to, not with, `to`
    int code = SQLITE_DONE;
    bool nonsense = false;
    LoadedRows rows;
};

// A connection of its own to the cache at `path`, for reading rows once through; null when
// it cannot be had.
sqlite3* open_for_reading(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_exec(db, STREAMING_CACHE, nullptr, nullptr, nullptr);
    return db;
}

// Loads the rows of the part with `statement` (SELECT_BELOW). Without sub-folders, the rows
// below each sub-folder of the folder (whose key and "/" take `prefix_size` bytes) are
// stepped over with a search of their own.
void load_part(sqlite3_stmt* statement, size_t prefix_size, bool with_subfolders, PartLoad& part) {
    std::string from = part.from;
    std::string_view path, record;
    MediaFile file;  // each record decoded here first, to check it
    for (;;) {
        bind_text(statement, 0, from);
        bind_text(statement, 1, part.to);
        bool stepped_over = false;
        while ((part.code = sqlite3_step(statement)) == SQLITE_ROW) {
            if (!read_row(statement, path, record, file)) {
                part.nonsense = true;
                break;
            }
            size_t slash = with_subfolders ? std::string_view::npos : path.find('/', prefix_size);
            if (slash != std::string_view::npos) {
                from = prefix_end(std::string(path.substr(0, slash + 1)));
                stepped_over = true;
                break;
            }
            if (!loaded_rows_add(part.rows, path, file, record)) {
                part.nonsense = true;
                break;
            }
        }
        sqlite3_reset(statement);
        if (!stepped_over) return;
    }
}

// A part on a connection of its own. One that cannot be had, or stops short at a fault that
// is not damage, is loaded again on the scan's connection.
void load_part_aside(const std::string& cache_path, size_t prefix_size, bool with_subfolders,
                     PartLoad& part) {
    sqlite3* db = open_for_reading(cache_path);
    sqlite3_stmt* statement = nullptr;
    part.code =
        db ? sqlite3_prepare_v2(db, SELECT_BELOW, -1, &statement, nullptr) : SQLITE_CANTOPEN;
    if (part.code == SQLITE_OK) load_part(statement, prefix_size, with_subfolders, part);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// The keys the parts of the rows from `prefix` up to `end` split at: some of those kept,
// evenly spread.
std::vector<std::string> split_keys(FileCache& cache, const std::string& prefix,
                                    const std::string& end, size_t& found) {
    std::vector<std::string> kept;
    bind_text(cache.select_splits, 0, prefix);
    bind_text(cache.select_splits, 1, end);
    while (sqlite3_step(cache.select_splits) == SQLITE_ROW)
        kept.emplace_back(RowReader{cache.select_splits}.bytes(0));
    sqlite3_reset(cache.select_splits);
    found = kept.size();
    std::vector<std::string> keys;
    size_t parts = std::min(LOAD_PARTS, kept.size() + 1);
    for (size_t i = 1; i < parts; ++i)
        keys.push_back(std::move(kept[i * (kept.size() + 1) / parts - 1]));
    return keys;
}

// The start of the key paths below `folder`: the folder's key and "/".
std::string folder_prefix(std::string_view folder) {
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return prefix;
}

}  // namespace

int cache_rows_below(FileCache& cache, std::string_view folder, bool with_subfolders,
                     LoadedRows& rows, size_t* splits_found) {
    loaded_rows_clear(rows);
    if (!cache.db) return 0;
    std::string prefix = folder_prefix(folder);
    std::string end = prefix_end(prefix);
    size_t found = 0;
    std::vector<std::string> keys = split_keys(cache, prefix, end, found);
    if (splits_found) *splits_found = found;
    std::vector<PartLoad> parts(keys.size() + 1);
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].from = i == 0 ? prefix : keys[i - 1];
        parts[i].to = i == keys.size() ? end : keys[i];
    }
    long long pages = 0, page_size = 0;
    if (query_number(cache, "PRAGMA page_count", pages) == SQLITE_OK &&
        query_number(cache, "PRAGMA page_size", page_size) == SQLITE_OK) {
        auto bytes = static_cast<size_t>(pages * page_size);
        // The first part's entries take in all the others'.
        for (PartLoad& part : parts)
            loaded_rows_reserve(part.rows, bytes / parts.size(),
                                &part == &parts[0] ? bytes : bytes / parts.size());
    }
    std::vector<std::thread> others;
    for (size_t i = 1; i < parts.size(); ++i)
        others.emplace_back(load_part_aside, std::cref(cache.path), prefix.size(), with_subfolders,
                            std::ref(parts[i]));
    long long cache_size = 0;
    bool streaming = query_number(cache, "PRAGMA cache_size", cache_size) == SQLITE_OK &&
                     execute(cache, STREAMING_CACHE) == SQLITE_OK;
    load_part(cache.select_below, prefix.size(), with_subfolders, parts[0]);
    if (streaming) execute(cache, ("PRAGMA cache_size = " + std::to_string(cache_size)).c_str());
    for (std::thread& other : others)
        other.join();
    for (size_t i = 1; i < parts.size(); ++i)
        if (parts[i].code != SQLITE_DONE && !parts[i].nonsense && !is_damage(parts[i].code)) {
            parts[i].rows = LoadedRows{};
            load_part(cache.select_below, prefix.size(), with_subfolders, parts[i]);
        }
    for (const PartLoad& part : parts) {
        if (part.nonsense) return give_up(cache, NONSENSE, true);
        if (part.code != SQLITE_DONE) return give_up_code(cache, part.code);
    }
    rows = std::move(parts[0].rows);
    for (size_t i = 1; i < parts.size(); ++i)
        if (!loaded_rows_append(rows, std::move(parts[i].rows)))
            return give_up(cache, NONSENSE, true);
    loaded_rows_index(rows);
    return 1;
}

int cache_keep_splits(FileCache& cache, std::string_view folder,
                      const std::vector<std::string>& keys) {
    if (!cache.db) return 0;
    std::string prefix = folder_prefix(folder);
    std::string end = prefix_end(prefix);
    bind_text(cache.delete_splits, 0, prefix);
    bind_text(cache.delete_splits, 1, end);
    int code = sqlite3_step(cache.delete_splits);
    sqlite3_reset(cache.delete_splits);
    for (size_t i = 0; code == SQLITE_DONE && i < keys.size(); ++i) {
        bind_text(cache.insert_split, 0, keys[i]);
        code = sqlite3_step(cache.insert_split);
        sqlite3_reset(cache.insert_split);
    }
    return code == SQLITE_DONE ? 1 : give_up_code(cache, code);
}

int cache_find_one(FileCache& cache, std::string_view path, const FileStamp& stamp, unsigned parts,
                   MediaFile& file) {
    if (!cache.db) return 0;
    sqlite3_stmt* statement = cache.select_one;
    bind_text(statement, 0, path);
    int code = sqlite3_step(statement);
    std::string_view row_path, record;
    MediaFile row;
    bool sound = code != SQLITE_ROW || read_row(statement, row_path, record, row);
    sqlite3_reset(statement);
    if (!sound) return give_up(cache, NONSENSE, true);
    if (code != SQLITE_ROW && code != SQLITE_DONE) return give_up_code(cache, code);
    if (code != SQLITE_ROW || !row_counts(row, stamp, parts)) return 0;
    file = std::move(row);
    return 1;
}

bool cache_worth_keeping(const MediaFile& file) {
    bool any = file.tags_state == READ_DONE || file.facts_state == READ_DONE;
    return any && file.tags_state != READ_FAILED && file.facts_state != READ_FAILED;
}

namespace {

int drop_rows(FileCache& cache, const std::vector<std::string>& dropped) {
    int code = SQLITE_OK;
    for (size_t i = 0; code == SQLITE_OK && i < dropped.size(); ++i) {
        bind_text(cache.delete_row, 0, dropped[i]);
        code = sqlite3_step(cache.delete_row);
        sqlite3_reset(cache.delete_row);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    return code;
}

int replace_rows(FileCache& cache, const std::vector<CacheRow>& rows) {
    // In the order of the table's key, so each insert lands next to the one before instead
    // of on a page of its own all over the tree.
    std::vector<const CacheRow*> in_order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        in_order[i] = &rows[i];
    std::sort(in_order.begin(), in_order.end(),
              [](const CacheRow* a, const CacheRow* b) { return a->path < b->path; });
    int code = SQLITE_OK;
    std::string record;
    for (size_t i = 0; code == SQLITE_OK && i < in_order.size(); ++i) {
        bind_row(cache.replace_row, in_order[i]->path, in_order[i]->file, record);
        code = sqlite3_step(cache.replace_row);
        sqlite3_reset(cache.replace_row);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    return code;
}

// Ends a write that gave `code`: committed when all went well, else rolled back and the
// cache given up. Returns 1, or 0.
int end_write(FileCache& cache, int code) {
    if (code == SQLITE_OK) code = execute(cache, "COMMIT");
    if (code == SQLITE_OK) return 1;
    if (!sqlite3_get_autocommit(cache.db)) execute(cache, "ROLLBACK");
    return give_up_code(cache, code);
}

}  // namespace

int cache_write(FileCache& cache, const std::vector<std::string>& dropped,
                const std::vector<CacheRow>& rows) {
    if (!cache.db) return 0;
    if (dropped.empty() && rows.empty()) return 1;
    int code = execute(cache, "BEGIN IMMEDIATE");
    if (code == SQLITE_OK) code = drop_rows(cache, dropped);
    if (code == SQLITE_OK) code = replace_rows(cache, rows);
    return end_write(cache, code);
}

bool cache_row_has(const MediaFile& row, unsigned parts) {
    return row_counts(row, row.stamp, parts);
}

bool cache_row_counts_now(const LoadedRow& row, int folder_fd, const char* name, unsigned parts) {
    // The cheap test first: a row lacking a part asked for is not worth a stat.
    if (!row_counts(row, row.stamp, parts)) return false;
    FileStamp stamp;
    return file_stamp_now(folder_fd, name, stamp) && same_stamp(row.stamp, stamp);
}

bool cache_row_counts(const LoadedRow& row, const FileStamp& stamp, unsigned parts) {
    return row_counts(row, stamp, parts);
}

void cache_lend_parts(const MediaFile* row, unsigned parts, MediaFile& file) {
    if (!row || !same_stamp(row->stamp, file.stamp)) return;
    if (!(parts & MEDIA_TAGS) && row->tags_state == READ_DONE) {
        file.tags_state = READ_DONE;
        file.tags = row->tags;
    }
    if (!(parts & MEDIA_FACTS) && row->facts_state == READ_DONE) {
        file.facts_state = READ_DONE;
        file.facts = row->facts;
    }
}

void cache_lend_loaded_parts(const LoadedRows& rows, const LoadedRow* row, unsigned parts,
                             MediaFile& file) {
    if (!row || !same_stamp(row->stamp, file.stamp)) return;
    MediaFile held;
    loaded_row_decode(rows, *row, held);
    cache_lend_parts(&held, parts, file);
}

int read_media_file_cached(const LoadedRows* rows, int folder_fd, const char* name,
                           std::string_view path, unsigned parts, MediaFile& file) {
    const LoadedRow* row = rows ? loaded_rows_find(*rows, path) : nullptr;
    // A file without a row is not looked at twice: the read takes its stamp.
    if (row && cache_row_counts_now(*row, folder_fd, name, parts)) {
        loaded_row_decode(*rows, *row, file);
        return 2;
    }
    if (!read_media_file(folder_fd, name, parts, file)) return 0;
    if (rows) cache_lend_loaded_parts(*rows, row, parts, file);
    return 1;
}

namespace {

// Every so many rows loaded or written one key is kept as a sample, and the keys the rows
// load split at next time are taken from the samples at the end of a scan that went through.
constexpr size_t SAMPLE_EVERY = 16;
constexpr size_t SPLITS_KEPT = 15;
constexpr size_t SPLIT_ROWS_LEAST = 4096;  // fewer rows load as one part

void sample_keys(CacheScan& scan, const std::vector<CacheRow>& rows) {
    for (size_t i = 0; i < rows.size(); i += SAMPLE_EVERY)
        scan.samples.push_back(rows[i].path);
}

// The keys to split at, evenly spread over the samples; none for a small tree.
std::vector<std::string> splits_of(std::vector<std::string>& samples, size_t row_count) {
    std::vector<std::string> keys;
    if (row_count < SPLIT_ROWS_LEAST || samples.empty()) return keys;
    std::sort(samples.begin(), samples.end());
    for (size_t i = 1; i <= SPLITS_KEPT; ++i)
        keys.push_back(samples[i * samples.size() / (SPLITS_KEPT + 1)]);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// The splits are kept anew when there were none, or a quarter of the rows changed.
bool splits_due(const CacheScan& scan, size_t row_count, size_t changed) {
    bool wanted = row_count >= SPLIT_ROWS_LEAST;
    return wanted != (scan.splits_found > 0) || (wanted && changed * 4 >= row_count);
}

// The rows read, as the scan hands them over, go into the scan's one transaction while the
// scan goes on; at its end, the rows to drop, the keys to split at, and the commit.
void write_rows(CacheScan& scan) {
    FileCache& cache = scan.cache;
    size_t written = 0;
    int code = SQLITE_OK;
    bool begun = false;
    auto begin_once = [&] {
        if (!begun && code == SQLITE_OK && cache.db) code = execute(cache, "BEGIN IMMEDIATE");
        begun = true;
    };
    for (;;) {
        std::vector<CacheRow> rows;
        bool ending;
        {
            std::unique_lock lock(scan.write_mutex);
            scan.write_wake.wait(lock, [&] { return !scan.to_write.empty() || scan.write_ending; });
            rows.swap(scan.to_write);
            ending = scan.write_ending;
        }
        if (!rows.empty()) {
            begin_once();
            if (code == SQLITE_OK && cache.db) code = replace_rows(cache, rows);
            sample_keys(scan, rows);
            written += rows.size();
        }
        if (ending) break;
    }
    if (!scan.to_drop.empty()) begin_once();
    if (code == SQLITE_OK && cache.db) code = drop_rows(cache, scan.to_drop);
    size_t rows = loaded_rows_count(scan.rows) + written - scan.to_drop.size();
    if (code == SQLITE_OK && cache.db && scan.complete &&
        splits_due(scan, rows, written + scan.to_drop.size())) {
        begin_once();
        if (code == SQLITE_OK && cache.db)
            cache_keep_splits(cache, scan.folder, splits_of(scan.samples, rows));
    }
    scan.written = !cache.db ? 0 : begun ? end_write(cache, code) : 1;
    // The rest, freeing the rows and closing the connections, is not the scan's to wait for:
    // once it is told, the scan is no longer touched.
    FileCache connection = connection_of(cache);
    LoadedRows loaded = std::move(scan.rows);
    std::vector<std::shared_ptr<RowAsking>> askings = std::move(scan.askings);
    scan.written_out.store(true, std::memory_order_release);
    scan.written_out.notify_one();
    cache_close(connection);
}

// The rows served before they were loaded, met.
void mark_early_served(CacheScan& scan) {
    std::vector<std::string> served;
    {
        std::lock_guard lock(scan.early_mutex);
        served.swap(scan.early_served);
    }
    if (!scan.cache.db) return;
    for (const std::string& path : served)
        if (LoadedRow* row = loaded_rows_find(scan.rows, path)) row->seen = true;
}

void load_and_write_rows(CacheScan& scan, std::string cache_path) {
    bool at_default = cache_path.empty();
    if (cache_open(scan.cache, at_default ? default_cache_path() : cache_path, at_default)) {
        scan.cache_file = scan.cache.path;
        scan.opened.store(true, std::memory_order_release);
        cache_rows_below(scan.cache, scan.folder, scan.with_subfolders, scan.rows,
                         &scan.splits_found);
        for (size_t i = 0; i < scan.rows.rows.size(); i += SAMPLE_EVERY)
            scan.samples.emplace_back(loaded_row_path(scan.rows, scan.rows.rows[i]));
        // The rows served before they were loaded are marked met here, off the scan's thread;
        // the scan marks those served after at its end.
        mark_early_served(scan);
    }
    scan.loaded.store(true, std::memory_order_release);
    scan.loaded.notify_all();
    // What the runs before left in the log goes into the database now, while the scan runs; a
    // run holding the database meanwhile leaves it to the next.
    if (scan.cache.db) execute(scan.cache, "PRAGMA wal_checkpoint(TRUNCATE)");
    write_rows(scan);
}

// Rows read go to the writing a few hundred at a time: the scan's thread takes the lock
// seldom, and the writing keeps up.
constexpr size_t WRITE_BATCH_ROWS = 256;

void hand_rows_over(CacheScan& scan, bool ending) {
    {
        std::lock_guard lock(scan.write_mutex);
        if (scan.to_write.empty()) {
            scan.to_write.swap(scan.fresh);
        } else {
            std::move(scan.fresh.begin(), scan.fresh.end(), std::back_inserter(scan.to_write));
        }
        scan.write_ending = ending;
    }
    scan.fresh.clear();
    scan.write_wake.notify_one();
}

// Tells one scan from the next, so a thread's asking of an earlier scan is never used again.
std::atomic<unsigned long> scan_generations{0};

}  // namespace

// A thread's own asking of the database while the rows of a scan load: its connection, and
// the rows of the folder it asked for last. The scan keeps every thread's, and closes them at
// its end. A folder's rows are read in one transaction: each statement would otherwise take
// and leave the database's locks on its own.
struct RowAsking {
    sqlite3* db = nullptr;  // null: it cannot be had
    sqlite3_stmt* select_below = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    std::string prefix;               // the folder asked for, its key and "/"; empty for none
    PartLoad folder;                  // its rows, from `prefix` on
    std::vector<std::string> served;  // not yet in the scan's early_served

    ~RowAsking() {
        for (sqlite3_stmt* statement : {select_below, begin, commit})
            sqlite3_finalize(statement);
        sqlite3_close(db);
    }
};

namespace {

struct AskingSlot {
    unsigned long generation = 0;
    RowAsking* asking = nullptr;
};
thread_local AskingSlot asking_slot;

// The calling thread's asking for `scan`, opened the first time; null when it cannot be had.
RowAsking* asking_for(CacheScan& scan) {
    AskingSlot& slot = asking_slot;
    if (slot.generation == scan.generation) return slot.asking->db ? slot.asking : nullptr;
    auto asking = std::make_shared<RowAsking>();
    sqlite3* db = open_for_reading(scan.cache_file);
    bool opened = db != nullptr;
    asking->db = db;
    for (auto [sql, statement] : {std::pair{SELECT_BELOW, &asking->select_below},
                                  {"BEGIN", &asking->begin},
                                  {"COMMIT", &asking->commit}})
        opened = opened && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement,
                                              nullptr) == SQLITE_OK;
    if (!opened) {
        sqlite3_close(db);
        asking->db = nullptr;
    }
    slot = AskingSlot{scan.generation, asking.get()};
    std::lock_guard lock(scan.early_mutex);
    scan.askings.push_back(std::move(asking));
    return slot.asking->db ? slot.asking : nullptr;
}

void hand_served_over(CacheScan& scan, RowAsking& asking) {
    if (asking.served.empty()) return;
    std::lock_guard lock(scan.early_mutex);
    std::move(asking.served.begin(), asking.served.end(), std::back_inserter(scan.early_served));
    asking.served.clear();
}

// The rows of the files in the folder `asking.prefix` itself.
bool ask_folder_rows(RowAsking& asking) {
    PartLoad& folder = asking.folder;
    folder.from = asking.prefix;
    folder.to = prefix_end(asking.prefix);
    folder.nonsense = false;
    loaded_rows_reuse(folder.rows);
    load_part(asking.select_below, asking.prefix.size(), false, folder);
    loaded_rows_index(folder.rows);
    return !folder.nonsense && folder.code == SQLITE_DONE;
}

// Runs a statement without rows; true when it went through.
bool step_once(sqlite3_stmt* statement) {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    return done;
}

}  // namespace

void cache_scan_ask_folder(CacheScan& scan, std::string_view prefix) {
    if (!scan.opened.load(std::memory_order_acquire)) return;
    RowAsking* asking = asking_for(scan);
    if (!asking || asking->prefix == prefix) return;
    hand_served_over(scan, *asking);
    asking->prefix.assign(prefix);
    bool begun = step_once(asking->begin);
    if (!begun || !ask_folder_rows(*asking)) asking->prefix.clear();
    if (begun) step_once(asking->commit);
}

int cache_scan_ask_row(CacheScan& scan, std::string_view path, const FileStamp& stamp,
                       unsigned parts, std::string& bytes) {
    AskingSlot& slot = asking_slot;
    if (slot.generation != scan.generation || !slot.asking->db) return ROW_UNKNOWN;
    RowAsking& asking = *slot.asking;
    if (asking.prefix.empty() || !path.starts_with(asking.prefix) ||
        path.find('/', asking.prefix.size()) != std::string_view::npos)
        return ROW_UNKNOWN;  // not a file of the folder asked for
    const LoadedRows& rows = asking.folder.rows;
    const LoadedRow* row = loaded_rows_find(rows, path);
    if (!row) return ROW_NONE;
    if (!row_counts(*row, stamp, parts)) return ROW_UNKNOWN;
    bytes.append(loaded_row_record(rows, *row));
    asking.served.emplace_back(path);
    return ROW_SERVED;
}

void cache_scan_start(CacheScan& scan, const std::string& cache_path, std::string_view folder,
                      bool with_subfolders) {
    scan.folder = cache_key_path(folder);
    scan.prefix = folder_prefix(scan.folder);
    scan.with_subfolders = with_subfolders;
    scan.loaded.store(false);
    scan.opened.store(false);
    scan.written_out.store(false);
    scan.complete = false;
    scan.splits_found = 0;
    scan.samples.clear();
    scan.generation = ++scan_generations;
    scan.write_ending = false;
    scan.written = 0;
    scan.loader = std::thread(load_and_write_rows, std::ref(scan), cache_path);
}

int cache_scan_begin(CacheScan& scan, const std::string& cache_path, std::string_view folder,
                     bool with_subfolders) {
    cache_scan_start(scan, cache_path, folder, with_subfolders);
    return cache_scan_rows(scan) ? 1 : 0;
}

LoadedRows* cache_scan_rows(CacheScan& scan) {
    if (!scan.loaded.load(std::memory_order_acquire))
        scan.loaded.wait(false, std::memory_order_acquire);
    return scan.cache.db ? &scan.rows : nullptr;
}

bool cache_scan_loaded(const CacheScan& scan) {
    return scan.loaded.load(std::memory_order_acquire);
}

bool cache_scan_usable(const CacheScan& scan) {
    return scan.opened.load(std::memory_order_acquire) || cache_scan_loaded(scan);
}

bool cache_scan_may_have_rows(const CacheScan& scan) {
    return !cache_scan_loaded(scan) || (scan.cache.db && loaded_rows_count(scan.rows) > 0);
}

LoadedRow* cache_scan_row(CacheScan& scan, std::string_view path) {
    LoadedRows* rows = cache_scan_rows(scan);
    return rows ? loaded_rows_find(*rows, path) : nullptr;
}

bool cache_scan_rows_of(CacheScan& scan, const std::string_view* paths, size_t count,
                        LoadedRow** found) {
    LoadedRows* rows = cache_scan_rows(scan);
    if (!rows) return false;
    loaded_rows_find_many(*rows, paths, count, found);
    return true;
}

void cache_scan_serve(const CacheScan& scan, const LoadedRow& row, MediaFile& file,
                      bool tags_only) {
    cache_serve_record(loaded_row_record(scan.rows, row), row.stamp, tags_only, file);
}

bool cache_scan_take_row(CacheScan& scan, LoadedRow& row, const FileStamp& stamp, unsigned parts,
                         std::string& bytes) {
    if (!row_counts(row, stamp, parts)) return false;
    row.seen = true;
    bytes.append(loaded_row_record(scan.rows, row));
    return true;
}

bool cache_served_tags(std::string_view record, std::string_view& title, std::string_view& artist) {
    return !record.empty() && cache_record_tags(record, title, artist);
}

void cache_serve_record(std::string_view record, const FileStamp& stamp, bool tags_only,
                        MediaFile& file) {
    if (tags_only) {
        decode_cache_record_tags(record, file);
    } else {
        decode_cache_record(record, file);
    }
    file.stamp = stamp;
}

void cache_scan_note(CacheScan& scan, LoadedRow* row, bool served, std::string_view path,
                     MediaFile& file) {
    if (!cache_scan_rows(scan)) return;
    if (!served && (file.tags_state == READ_FAILED || file.facts_state == READ_FAILED))
        return;  // a file that could not be read is not there for the cache: its row goes
    if (row) row->seen = true;
    if (served) return;
    if (row && same_stamp(row->stamp, file.stamp) && row->tags_state == file.tags_state &&
        row->facts_state == file.facts_state)
        return;  // the read gave what the row holds
    if (!cache_worth_keeping(file)) return;
    scan.fresh.push_back(CacheRow{std::string(path), std::move(file)});
    if (scan.fresh.size() >= WRITE_BATCH_ROWS) hand_rows_over(scan, false);
}

void cache_scan_file(CacheScan& scan, std::string_view path, const MediaFile& file) {
    LoadedRow* row = cache_scan_row(scan, path);
    MediaFile copy = file;
    cache_scan_note(scan, row, false, path, copy);
}

namespace {

// The loader of the last scan, still freeing and closing what that scan is done with; joined
// before the next one is kept, and at the end of the run.
struct Finishing {
    std::mutex mutex;
    std::thread loader;
    ~Finishing() {
        if (loader.joinable()) loader.join();
    }
};
Finishing finishing;

void let_finish(std::thread loader) {
    std::lock_guard lock(finishing.mutex);
    if (finishing.loader.joinable()) finishing.loader.join();
    finishing.loader = std::move(loader);
}

}  // namespace

void cache_scans_finish() {
    let_finish(std::thread());
}

int cache_scan_end(CacheScan& scan, bool complete) {
    if (!scan.loader.joinable()) return 0;
    std::vector<std::string> dropped;
    // Every thread that asked is done with it; the loader closes their connections.
    for (const std::shared_ptr<RowAsking>& asking : scan.askings)
        hand_served_over(scan, *asking);
    scan.generation = ++scan_generations;  // no thread's slot names those any more
    if (cache_scan_rows(scan)) mark_early_served(scan);
    // The folder helpers mark the rows they serve as met, the scan's thread the others.
    if (cache_scan_rows(scan) && complete)
        for (const LoadedRow& row : scan.rows.rows)
            if (!row.seen) dropped.emplace_back(loaded_row_path(scan.rows, row));
    std::sort(dropped.begin(), dropped.end());
    scan.to_drop = std::move(dropped);
    scan.complete = complete;
    hand_rows_over(scan, true);
    scan.written_out.wait(false, std::memory_order_acquire);
    let_finish(std::move(scan.loader));
    scan.to_drop.clear();
    return scan.written;
}
