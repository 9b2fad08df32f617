#include "tracks/path_pattern.h"

#include <cstdint>
#include <vector>

#include "tracks/folder_walk.h"
#include "tracks/track_list.h"

namespace {

struct Placeholder {
    const char* name;
    PatternPieceKind kind;
};

const Placeholder PLACEHOLDERS[] = {
    {"artist", PIECE_ARTIST}, {"title", PIECE_TITLE}, {"album", PIECE_ALBUM},
    {"track", PIECE_TRACK},   {"year", PIECE_YEAR},   {"skip", PIECE_SKIP},
};

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_placeholder(PatternPieceKind kind) {
    return kind != PIECE_TEXT && kind != PIECE_LEVEL;
}

std::string shown_name(PatternPieceKind kind) {
    for (const Placeholder& placeholder : PLACEHOLDERS)
        if (placeholder.kind == kind) return std::string("%") + placeholder.name + "%";
    return "";
}

// The placeholder named `name` (letters, in any letter case), or PIECE_TEXT for none.
PatternPieceKind placeholder_named(std::string_view name) {
    for (const Placeholder& placeholder : PLACEHOLDERS) {
        std::string_view known = placeholder.name;
        if (known.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            same = same && (name[i] | 0x20) == known[i];
        if (same) return placeholder.kind;
    }
    return PIECE_TEXT;
}

// The length of the placeholder "%letters%" at the start of `text`, or 0 when it is none.
size_t placeholder_length(std::string_view text) {
    size_t end = 1;
    while (end < text.size() && is_letter(text[end]))
        ++end;
    return end > 1 && end < text.size() && text[end] == '%' ? end + 1 : 0;
}

// A pattern may end in ".mp3" (any letter case), which stands for the extension the match
// takes off every name.
std::string_view without_extension(std::string_view text) {
    if (text.size() >= 4 && is_mp3_listing_name(text.substr(text.size() - 4)))
        text.remove_suffix(4);
    return text;
}

void add_text(std::vector<PatternPiece>& pieces, char c) {
    if (pieces.empty() || pieces.back().kind != PIECE_TEXT) pieces.push_back({PIECE_TEXT, ""});
    pieces.back().text += c;
}

// The pieces of `text`, or the reason it breaks a rule of the form (unknown placeholders,
// placeholders side by side, empty levels).
std::string read_pieces(std::string_view text, std::vector<PatternPiece>& pieces) {
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '/') {
            if (pieces.empty() || pieces.back().kind == PIECE_LEVEL)
                return "an empty folder level (\"/\" at an end, or \"//\")";
            pieces.push_back({PIECE_LEVEL, ""});
            ++at;
            continue;
        }
        size_t length = text[at] == '%' ? placeholder_length(text.substr(at)) : 0;
        if (length == 0) {
            add_text(pieces, text[at++]);
            continue;
        }
        std::string_view name = text.substr(at + 1, length - 2);
        PatternPieceKind kind = placeholder_named(name);
        if (kind == PIECE_TEXT)
            return std::string(text.substr(at, length)) + " is not a placeholder";
        if (!pieces.empty() && is_placeholder(pieces.back().kind))
            return shown_name(pieces.back().kind) + " and " + shown_name(kind) +
                   " need text between them";
        pieces.push_back({kind, ""});
        at += length;
    }
    if (!pieces.empty() && pieces.back().kind == PIECE_LEVEL)
        return "an empty folder level (\"/\" at an end, or \"//\")";
    return "";
}

// The reason the pieces hold a placeholder too often or too seldom, or "".
std::string count_problem(const std::vector<PatternPiece>& pieces) {
    int counts[PIECE_LEVEL + 1] = {};
    for (const PatternPiece& piece : pieces)
        ++counts[piece.kind];
    for (PatternPieceKind kind : {PIECE_ARTIST, PIECE_TITLE})
        if (counts[kind] == 0) return "no " + shown_name(kind) + " in the pattern";
    for (PatternPieceKind kind : {PIECE_ARTIST, PIECE_TITLE, PIECE_ALBUM, PIECE_TRACK, PIECE_YEAR})
        if (counts[kind] > 1) return shown_name(kind) + " stands more than once";
    return "";
}

// One level of the pattern against one level of the path. Left to right, each placeholder
// takes the shortest text that lets the rest match; the states that failed once are kept, so
// no path costs more than (pieces x characters) tries.
struct LevelMatch {
    const PatternPiece* pieces;
    size_t count;
    std::string_view text;
    std::vector<uint8_t>& failed;  // per (piece, position)
    std::string_view& title;
    std::string_view& artist;
};

bool match_from(LevelMatch& level, size_t piece, size_t at) {
    const std::string_view text = level.text;
    if (piece == level.count) return at == text.size();
    const PatternPiece& here = level.pieces[piece];
    if (here.kind == PIECE_TEXT) {
        if (text.substr(at, here.text.size()) != here.text) return false;
        return match_from(level, piece + 1, at + here.text.size());
    }
    uint8_t& failed = level.failed[piece * (text.size() + 1) + at];
    if (failed) return false;
    // The ends the placeholder's characters allow: digits only, or exactly four of them.
    size_t shortest = at + (here.kind == PIECE_YEAR ? 4 : 1);
    size_t longest = text.size();
    if (here.kind == PIECE_TRACK || here.kind == PIECE_YEAR) {
        longest = at;
        while (longest < text.size() && is_digit(text[longest]))
            ++longest;
        if (here.kind == PIECE_YEAR && longest > shortest) longest = shortest;
    }
    // A placeholder is followed by text or ends the level: no two stand side by side.
    std::string_view next;
    if (piece + 1 < level.count) next = level.pieces[piece + 1].text;
    size_t end = piece + 1 < level.count ? text.find(next, shortest) : text.size();
    if (shortest > longest) end = std::string_view::npos;
    size_t after = piece + 1 < level.count ? piece + 2 : piece + 1;
    for (; end != std::string_view::npos && end <= longest; end = text.find(next, end + 1)) {
        if (!match_from(level, after, end + next.size())) continue;
        if (here.kind == PIECE_TITLE) level.title = text.substr(at, end - at);
        if (here.kind == PIECE_ARTIST) level.artist = text.substr(at, end - at);
        return true;
    }
    failed = 1;
    return false;
}

}  // namespace

std::string set_path_pattern(std::string_view text, SearchFormat& format) {
    std::vector<PatternPiece> pieces;
    std::string problem = read_pieces(without_extension(text), pieces);
    if (problem.empty()) problem = count_problem(pieces);
    if (!problem.empty()) return problem;
    format = SearchFormat{};
    format.pattern = std::string(text);
    format.pattern_pieces = std::move(pieces);
    return "";
}

bool match_path_pattern(const SearchFormat& format, std::string_view path, std::string_view& title,
                        std::string_view& artist) {
    const std::vector<PatternPiece>& pieces = format.pattern_pieces;
    if (pieces.empty()) return false;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        path = path.substr(0, dot);
    // The failed states, reused from file to file: the scan asks for one match per name.
    static thread_local std::vector<uint8_t> failed;
    // Level by level from the end: the pattern's last level against the name, and so on up.
    size_t pieces_end = pieces.size();
    size_t path_end = path.size();
    for (;;) {
        size_t pieces_begin = pieces_end;
        while (pieces_begin > 0 && pieces[pieces_begin - 1].kind != PIECE_LEVEL)
            --pieces_begin;
        size_t path_begin = path.rfind('/', path_end == 0 ? 0 : path_end - 1);
        path_begin = path_begin == std::string_view::npos || path_end == 0 ? 0 : path_begin + 1;
        std::string_view text = path.substr(path_begin, path_end - path_begin);
        size_t count = pieces_end - pieces_begin;
        failed.assign(count * (text.size() + 1), 0);
        LevelMatch level{&pieces[pieces_begin], count, text, failed, title, artist};
        if (!match_from(level, 0, 0)) return false;
        if (pieces_begin == 0) return true;
        if (path_begin == 0) return false;  // fewer levels than the pattern
        pieces_end = pieces_begin - 1;
        path_end = path_begin - 1;
    }
}

bool split_and_add_path(std::string_view path) {
    std::string_view title, artist;
    if (!match_path_pattern(app.search_format, path, title, artist)) return false;
    add_track(title, artist);
    return true;
}
