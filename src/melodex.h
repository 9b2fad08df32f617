// The shared types of Melodex and the one program-wide state record, `app`.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* PROGRAM_BANNER = "Melodex V.1.5 (Final)";
inline constexpr const char* PROGRAM_VERSION = "1.5";
inline constexpr const char* MAKER_NAME = "The Melodex Developers";
inline constexpr const char* DISTRIBUTION_NOTICE = "Free software: use it, copy it, share it.";

// The web site is a build setting (-DMELODEX_WEB_SITE=...).
#ifndef MELODEX_WEB_SITE
#define MELODEX_WEB_SITE "https://melodex.example/"
#endif
inline constexpr const char* WEB_SITE = MELODEX_WEB_SITE;

enum SortMethod : int { SORT_BY_TITLE = 0, SORT_BY_ARTIST = 1 };

// The order of the two parts in a file name, and the column order of the text report.
enum NameOrder : int { NAME_ORDER_UNSET = 0, ARTIST_FIRST = 1, TITLE_FIRST = 2 };

enum Command : int {
    CMD_EXIT = 0,
    CMD_ADD_TO_LIST = 1,
    CMD_GENERATE_TXT = 2,
    CMD_GENERATE_HTML = 3,
    CMD_NEW_FORMAT = 4,
    CMD_WRITE_DAT = 5,
    CMD_READ_DAT = 6,
    CMD_GET_MPEG_INFO = 7,
};

// One (title, artist) pair. The texts are NUL-terminated bytes, exactly as taken from a file
// name or a list file; the list owns them and the nodes, and frees nothing before the end.
struct TrackNode {
    char* title;
    char* artist;
    TrackNode* next;
};

// The text a list under `method` is ordered by first, and the other one.
inline const char* primary_text(const TrackNode* node, SortMethod method) {
    return method == SORT_BY_TITLE ? node->title : node->artist;
}
inline const char* secondary_text(const TrackNode* node, SortMethod method) {
    return method == SORT_BY_TITLE ? node->artist : node->title;
}

// One piece of a path pattern: literal text, a placeholder, or the "/" between two levels.
enum PatternPieceKind : uint8_t {
    PIECE_TEXT,
    PIECE_ARTIST,
    PIECE_TITLE,
    PIECE_ALBUM,
    PIECE_TRACK,
    PIECE_YEAR,
    PIECE_SKIP,
    PIECE_LEVEL,
};

struct PatternPiece {
    PatternPieceKind kind;
    std::string text;  // PIECE_TEXT only
};

struct SearchFormat {
    std::string prefix;     // may be empty
    std::string separator;  // never empty
    std::string suffix;     // always ends in ".mp3"
    NameOrder name_order = TITLE_FIRST;
    // A path pattern as typed ("%artist%/%album%/%track% - %title%"); when set, it alone
    // decides (tracks/path_pattern.h), through its pieces, and the three substrings are unused.
    std::string pattern = {};
    std::vector<PatternPiece> pattern_pieces = {};
};

inline constexpr int LOG_ROWS = 11;
inline constexpr int LOG_FIRST_ROW = 7;
inline constexpr int LOG_TEXT_LIMIT = 72;  // characters of one log row

struct MessageLog {
    std::array<std::string, LOG_ROWS> rows;  // row 0 is the oldest, shown on screen row 7
    int next_row = LOG_FIRST_ROW;            // 18 once the log is full
};

// Whether scans and readers keep what each file gave in the file cache, and where.
struct CacheChoice {
    bool use = true;      // --no-cache: false
    std::string file;     // --cache=FILE; empty: the default location
    bool failed = false;  // a fault was met and told: the rest of the run goes without
};

struct AppState {
    TrackNode* track_head = nullptr;
    int32_t track_count = 0;
    SortMethod sort_method = SORT_BY_TITLE;
    SearchFormat search_format;
    uint8_t format_chosen = 0;
    uint8_t format_confirmed = 0;
    uint8_t sort_chosen = 0;
    uint8_t convert_underscores = 0;
    uint8_t read_tags = 0;  // titles and artists from the files' tags first, names as fallback
    uint8_t all_formats = 0;  // the scan lists every audio format, not only "*.mp3"
    NameOrder txt_layout = NAME_ORDER_UNSET;
    MessageLog message_log;
    CacheChoice cache;
};

extern AppState app;

// Empties the list and puts every field back to its value at start (tests and fuzzers use it).
void reset_app_state();
