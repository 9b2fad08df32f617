#include "cache/file_cache.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "media/media_read.h"

namespace {

// "MLDX": the application id that tells our database from another program's.
constexpr int APPLICATION_ID = 0x4D4C4458;
// The layout of the files table; a cache of a lower version of ours is rebuilt in place.
constexpr int SCHEMA_VERSION = 1;
constexpr int BUSY_TIMEOUT_MS = 3000;

// The columns in the order every statement binds and reads them.
enum Column : int {
    COL_PATH,
    COL_DEVICE,
    COL_INODE,
    COL_SIZE,
    COL_MODIFIED,
    COL_CHANGED,
    COL_TAGS_STATE,
    COL_TITLE,
    COL_ARTIST,
    COL_FACTS_STATE,
    COL_FORMAT,
    COL_BIT_RATE,
    COL_SAMPLING_RATE,
    COL_CHANNELS,
    COL_BITS_PER_SAMPLE,
    COL_MILLISECONDS,
    COL_MPEG_VERSION,
    COL_MPEG_LAYER,
    COL_MPEG_CHANNEL_MODE,
    COL_MPEG_EMPHASIS,
    COL_MPEG_COPYRIGHT,
    COL_MPEG_ORIGINAL,
    COL_MPEG_BIT_RATE,
    COL_MPEG_FRAME_COUNT,
    COL_MPEG_SAMPLING_RATE,
    COL_MPEG_VBR,
    COL_MPEG_FRAME_LENGTH,
    COL_MPEG_FIRST_FRAME,
    COL_MPEG_AUDIO_BYTES,
    COL_MPEG_MILLISECONDS,
    COL_MPEG_PLAYING_TIME,
    COLUMN_COUNT,
};

constexpr const char CREATE_TABLE[] =
    "CREATE TABLE IF NOT EXISTS files(path BLOB PRIMARY KEY NOT NULL, device INTEGER, "
    "inode INTEGER, size INTEGER, modified_ns INTEGER, changed_ns INTEGER, "
    "tags_state INTEGER, title BLOB, artist BLOB, facts_state INTEGER, format INTEGER, "
    "bit_rate INTEGER, sampling_rate INTEGER, channels INTEGER, bits_per_sample INTEGER, "
    "milliseconds INTEGER, mpeg_version INTEGER, mpeg_layer INTEGER, "
    "mpeg_channel_mode INTEGER, mpeg_emphasis INTEGER, mpeg_copyright INTEGER, "
    "mpeg_original INTEGER, mpeg_bit_rate INTEGER, mpeg_frame_count INTEGER, "
    "mpeg_sampling_rate INTEGER, mpeg_vbr INTEGER, mpeg_frame_length INTEGER, "
    "mpeg_first_frame INTEGER, mpeg_audio_bytes INTEGER, mpeg_milliseconds INTEGER, "
    "mpeg_playing_time BLOB) WITHOUT ROWID";

#define ALL_COLUMNS                                                                        \
    "path, device, inode, size, modified_ns, changed_ns, tags_state, title, artist, "      \
    "facts_state, format, bit_rate, sampling_rate, channels, bits_per_sample, "            \
    "milliseconds, mpeg_version, mpeg_layer, mpeg_channel_mode, mpeg_emphasis, "           \
    "mpeg_copyright, mpeg_original, mpeg_bit_rate, mpeg_frame_count, mpeg_sampling_rate, " \
    "mpeg_vbr, mpeg_frame_length, mpeg_first_frame, mpeg_audio_bytes, mpeg_milliseconds, " \
    "mpeg_playing_time"

constexpr const char SELECT_BELOW[] =
    "SELECT " ALL_COLUMNS " FROM files WHERE path >= ?1 AND path < ?2";
constexpr const char SELECT_ONE[] = "SELECT " ALL_COLUMNS " FROM files WHERE path = ?1";
constexpr const char REPLACE_ROW[] =
    "INSERT OR REPLACE INTO files(" ALL_COLUMNS
    ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31)";
constexpr const char DELETE_ROW[] = "DELETE FROM files WHERE path = ?1";

#undef ALL_COLUMNS

bool is_damage(int code) {
    int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

void finalize_all(FileCache& cache) {
    for (sqlite3_stmt** statement :
         {&cache.select_below, &cache.select_one, &cache.replace_row, &cache.delete_row}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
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
    if (code == SQLITE_OK && !built && replace) code = execute(cache, "DROP TABLE IF EXISTS files");
    if (code == SQLITE_OK && !built) code = execute(cache, CREATE_TABLE);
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

// A small code for a text of the MPEG reader's table, 0 for its empty default.
int64_t text_code(const char* text, const char* const (&table)[4]) {
    for (int i = 0; i < 4; ++i)
        if (table[i][0] != '\0' && std::strcmp(text, table[i]) == 0) return i + 1;
    return 0;
}

const char* code_text(int64_t code, const char* const (&table)[4]) {
    return code == 0 ? "" : table[code - 1];
}

void bind_text(sqlite3_stmt* statement, int column, std::string_view text) {
    sqlite3_bind_blob64(statement, column + 1, text.data(), text.size(), SQLITE_STATIC);
}

void bind_number(sqlite3_stmt* statement, int column, int64_t value) {
    sqlite3_bind_int64(statement, column + 1, value);
}

void bind_row(sqlite3_stmt* statement, std::string_view path, const MediaFile& file) {
    const FileStamp& stamp = file.stamp;
    const AudioFacts& facts = file.facts;
    const MpegInfo& mpeg = facts.mpeg;
    bind_text(statement, COL_PATH, path);
    const int64_t numbers[][2] = {
        {COL_DEVICE, static_cast<int64_t>(stamp.device)},
        {COL_INODE, static_cast<int64_t>(stamp.inode)},
        {COL_SIZE, static_cast<int64_t>(stamp.size)},
        {COL_MODIFIED, stamp.modified_ns},
        {COL_CHANGED, stamp.changed_ns},
        {COL_TAGS_STATE, file.tags_state},
        {COL_FACTS_STATE, file.facts_state},
        {COL_FORMAT, facts.format},
        {COL_BIT_RATE, facts.bit_rate},
        {COL_SAMPLING_RATE, facts.sampling_rate},
        {COL_CHANNELS, facts.channels},
        {COL_BITS_PER_SAMPLE, facts.bits_per_sample},
        {COL_MILLISECONDS, static_cast<int64_t>(facts.milliseconds)},
        {COL_MPEG_VERSION, mpeg.version},
        {COL_MPEG_LAYER, mpeg.layer},
        {COL_MPEG_CHANNEL_MODE, text_code(mpeg.channel_mode, MPEG_CHANNEL_MODES)},
        {COL_MPEG_EMPHASIS, text_code(mpeg.emphasis, MPEG_EMPHASES)},
        {COL_MPEG_COPYRIGHT, mpeg.copyright},
        {COL_MPEG_ORIGINAL, mpeg.original},
        {COL_MPEG_BIT_RATE, mpeg.bit_rate},
        {COL_MPEG_FRAME_COUNT, mpeg.frame_count},
        {COL_MPEG_SAMPLING_RATE, mpeg.sampling_rate},
        {COL_MPEG_VBR, mpeg.vbr},
        {COL_MPEG_FRAME_LENGTH, mpeg.frame_length},
        {COL_MPEG_FIRST_FRAME, static_cast<int64_t>(mpeg.first_frame)},
        {COL_MPEG_AUDIO_BYTES, static_cast<int64_t>(mpeg.audio_bytes)},
        {COL_MPEG_MILLISECONDS, static_cast<int64_t>(mpeg.milliseconds)},
    };
    for (const auto& [column, value] : numbers)
        bind_number(statement, static_cast<int>(column), value);
    bind_text(statement, COL_TITLE, file.tags.title);
    bind_text(statement, COL_ARTIST, file.tags.artist);
    bind_text(statement, COL_MPEG_PLAYING_TIME, mpeg.playing_time);
}

// Reads one row; false when it holds something no Melodex writes (a value of the wrong type
// or out of its field's range), which makes the whole file suspect.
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
    std::string text(int column) {
        int type = sqlite3_column_type(statement, column);
        if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
            if (type != SQLITE_NULL) sound = false;  // an empty blob reads back as NULL
            return {};
        }
        const void* bytes = sqlite3_column_blob(statement, column);
        int size = sqlite3_column_bytes(statement, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
                     : std::string();
    }
};

bool read_row(sqlite3_stmt* statement, std::string& path, MediaFile& file) {
    RowReader row{statement};
    path = row.text(COL_PATH);
    FileStamp& stamp = file.stamp;
    stamp.device = row.bits(COL_DEVICE);
    stamp.inode = row.bits(COL_INODE);
    stamp.size = static_cast<uint64_t>(row.number(COL_SIZE, 0, INT64_MAX));
    stamp.modified_ns = row.number(COL_MODIFIED, INT64_MIN, INT64_MAX);
    stamp.changed_ns = row.number(COL_CHANGED, INT64_MIN, INT64_MAX);
    file.tags_state = static_cast<ReadState>(row.number(COL_TAGS_STATE, NOT_READ, READ_DONE));
    file.tags.title = row.text(COL_TITLE);
    file.tags.artist = row.text(COL_ARTIST);
    file.facts_state = static_cast<ReadState>(row.number(COL_FACTS_STATE, NOT_READ, READ_DONE));
    AudioFacts& facts = file.facts;
    facts.format = static_cast<AudioFormat>(row.number(COL_FORMAT, 0, AUDIO_FORMAT_COUNT - 1));
    facts.bit_rate = static_cast<int32_t>(row.number(COL_BIT_RATE, INT32_MIN, INT32_MAX));
    facts.sampling_rate = static_cast<uint32_t>(row.number(COL_SAMPLING_RATE, 0, UINT32_MAX));
    facts.channels = static_cast<uint16_t>(row.number(COL_CHANNELS, 0, UINT16_MAX));
    facts.bits_per_sample = static_cast<uint16_t>(row.number(COL_BITS_PER_SAMPLE, 0, UINT16_MAX));
    facts.milliseconds = static_cast<uint64_t>(row.number(COL_MILLISECONDS, 0, INT64_MAX));
    MpegInfo& mpeg = facts.mpeg;
    mpeg.version = static_cast<int8_t>(row.number(COL_MPEG_VERSION, 0, 3));
    mpeg.layer = static_cast<int8_t>(row.number(COL_MPEG_LAYER, 0, 3));
    mpeg.channel_mode = code_text(row.number(COL_MPEG_CHANNEL_MODE, 0, 4), MPEG_CHANNEL_MODES);
    // Code 3 would be the reserved emphasis, which the reader refuses.
    int64_t emphasis = row.number(COL_MPEG_EMPHASIS, 0, 4);
    if (emphasis == 3) row.sound = false;
    mpeg.emphasis = code_text(emphasis, MPEG_EMPHASES);
    mpeg.copyright = static_cast<uint8_t>(row.number(COL_MPEG_COPYRIGHT, 0, 1));
    mpeg.original = static_cast<uint8_t>(row.number(COL_MPEG_ORIGINAL, 0, 1));
    mpeg.bit_rate = static_cast<int32_t>(row.number(COL_MPEG_BIT_RATE, INT32_MIN, INT32_MAX));
    mpeg.frame_count = static_cast<uint32_t>(row.number(COL_MPEG_FRAME_COUNT, 0, UINT32_MAX));
    mpeg.sampling_rate = static_cast<uint32_t>(row.number(COL_MPEG_SAMPLING_RATE, 0, UINT32_MAX));
    mpeg.vbr = static_cast<uint8_t>(row.number(COL_MPEG_VBR, 0, 1));
    mpeg.frame_length = static_cast<uint32_t>(row.number(COL_MPEG_FRAME_LENGTH, 0, UINT32_MAX));
    mpeg.first_frame = static_cast<uint64_t>(row.number(COL_MPEG_FIRST_FRAME, 0, INT64_MAX));
    mpeg.audio_bytes = static_cast<uint64_t>(row.number(COL_MPEG_AUDIO_BYTES, 0, INT64_MAX));
    mpeg.milliseconds = static_cast<uint64_t>(row.number(COL_MPEG_MILLISECONDS, 0, INT64_MAX));
    mpeg.playing_time = row.text(COL_MPEG_PLAYING_TIME);
    file.error = 0;
    return row.sound && !path.empty();
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

bool row_counts(const MediaFile& row, const FileStamp& stamp, unsigned parts) {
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

int cache_rows_below(FileCache& cache, std::string_view folder, bool with_subfolders,
                     CacheRows& rows) {
    rows.clear();
    if (!cache.db) return 0;
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    std::string end = prefix_end(prefix);
    sqlite3_stmt* statement = cache.select_below;
    bind_text(statement, 0, prefix);
    bind_text(statement, 1, end);
    int code;
    std::string path;
    MediaFile file;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!read_row(statement, path, file)) {
            sqlite3_reset(statement);
            rows.clear();
            return give_up(cache, NONSENSE, true);
        }
        if (!with_subfolders && path.find('/', prefix.size()) != std::string::npos) continue;
        rows.insert_or_assign(std::move(path), std::move(file));
        file = MediaFile{};
    }
    sqlite3_reset(statement);
    if (code != SQLITE_DONE) {
        rows.clear();
        return give_up_code(cache, code);
    }
    return 1;
}

bool cache_find(const CacheRows& rows, std::string_view path, const FileStamp& stamp,
                unsigned parts, MediaFile& file) {
    auto found = rows.find(path);
    if (found == rows.end() || !row_counts(found->second, stamp, parts)) return false;
    file = found->second;
    return true;
}

int cache_find_one(FileCache& cache, std::string_view path, const FileStamp& stamp, unsigned parts,
                   MediaFile& file) {
    if (!cache.db) return 0;
    sqlite3_stmt* statement = cache.select_one;
    bind_text(statement, 0, path);
    int code = sqlite3_step(statement);
    std::string row_path;
    MediaFile row;
    bool sound = code != SQLITE_ROW || read_row(statement, row_path, row);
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

int cache_write(FileCache& cache, const std::vector<std::string>& dropped,
                const std::vector<CacheRow>& rows) {
    if (!cache.db) return 0;
    if (dropped.empty() && rows.empty()) return 1;
    int code = execute(cache, "BEGIN IMMEDIATE");
    for (size_t i = 0; code == SQLITE_OK && i < dropped.size(); ++i) {
        bind_text(cache.delete_row, 0, dropped[i]);
        code = sqlite3_step(cache.delete_row);
        sqlite3_reset(cache.delete_row);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    for (size_t i = 0; code == SQLITE_OK && i < rows.size(); ++i) {
        bind_row(cache.replace_row, rows[i].path, rows[i].file);
        code = sqlite3_step(cache.replace_row);
        sqlite3_reset(cache.replace_row);
        if (code == SQLITE_DONE) code = SQLITE_OK;
    }
    if (code == SQLITE_OK) code = execute(cache, "COMMIT");
    if (code == SQLITE_OK) return 1;
    int failed = code;
    if (!sqlite3_get_autocommit(cache.db)) execute(cache, "ROLLBACK");
    return give_up_code(cache, failed);
}

const MediaFile* cache_row_of(const CacheRows& rows, int folder_fd, const char* name,
                              std::string_view path) {
    struct stat status;
    if (fstatat(folder_fd, name, &status, 0) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    auto found = rows.find(path);
    if (found == rows.end() || !same_stamp(found->second.stamp, file_stamp(status))) return nullptr;
    return &found->second;
}

bool cache_row_has(const MediaFile& row, unsigned parts) {
    return row_counts(row, row.stamp, parts);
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

int read_media_file_cached(const CacheRows* rows, int folder_fd, const char* name,
                           std::string_view path, unsigned parts, MediaFile& file) {
    const MediaFile* row = rows ? cache_row_of(*rows, folder_fd, name, path) : nullptr;
    if (row && cache_row_has(*row, parts)) {
        file = *row;
        return 2;
    }
    if (!read_media_file(folder_fd, name, parts, file)) return 0;
    cache_lend_parts(row, parts, file);
    return 1;
}

int cache_scan_begin(CacheScan& scan, const std::string& cache_path, std::string_view folder,
                     bool with_subfolders) {
    scan.folder = cache_key_path(folder);
    scan.prefix = scan.folder.back() == '/' ? scan.folder : scan.folder + '/';
    scan.with_subfolders = with_subfolders;
    bool at_default = cache_path.empty();
    if (!cache_open(scan.cache, at_default ? default_cache_path() : cache_path, at_default))
        return 0;
    return cache_rows_below(scan.cache, scan.folder, with_subfolders, scan.rows);
}

void cache_scan_file(CacheScan& scan, std::string_view path, const MediaFile& file) {
    if (!scan.cache.db || file.tags_state == READ_FAILED || file.facts_state == READ_FAILED)
        return;  // a file that could not be read is not there for the cache: its row goes
    auto found = scan.rows.find(path);
    if (found != scan.rows.end()) {
        scan.seen.insert(found->first);
        if (same_stamp(found->second.stamp, file.stamp) &&
            found->second.tags_state == file.tags_state &&
            found->second.facts_state == file.facts_state)
            return;  // the row served, or gave what a read gave
    }
    if (cache_worth_keeping(file)) scan.fresh.push_back(CacheRow{std::string(path), file});
}

int cache_scan_end(CacheScan& scan, bool complete) {
    std::vector<std::string> dropped;
    if (complete)
        for (const auto& [path, row] : scan.rows)
            if (!scan.seen.count(path)) dropped.push_back(path);
    int written = scan.cache.db ? cache_write(scan.cache, dropped, scan.fresh) : 0;
    cache_close(scan.cache);
    scan.seen.clear();
    scan.rows.clear();
    scan.fresh.clear();
    return written;
}
