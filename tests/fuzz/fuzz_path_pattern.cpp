// Path patterns on arbitrary patterns and paths. A pattern the rules take is matched against
// each path, and the verdict and the pair are checked against std::regex, whose lazy
// quantifiers give the same rule: left to right, each placeholder the shortest text that lets
// the rest match.
//
// Input: the pattern, then paths, separated by NUL bytes.
#include <regex>
#include <string>
#include <string_view>

#include "checks.h"
#include "melodex.h"
#include "tracks/path_pattern.h"

namespace {

// Paths and patterns are kept short, so the regex's own backtracking stays quick.
constexpr size_t LIMIT = 64;

void add_literal(std::string& regex, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
            (byte >= 'A' && byte <= 'Z')) {
            regex += c;
        } else {
            regex += "\\x";
            regex += hex[byte >> 4];
            regex += hex[byte & 15];
        }
    }
}

// The pieces as a regular expression over the path without its extension; `title_group` and
// `artist_group` are set to their capture groups.
std::string as_regex(const SearchFormat& format, int& title_group, int& artist_group) {
    std::string regex = "(?:^|/)";
    int group = 0;
    for (const PatternPiece& piece : format.pattern_pieces) {
        switch (piece.kind) {
            case PIECE_TEXT:
                add_literal(regex, piece.text);
                continue;
            case PIECE_LEVEL:
                regex += "/";
                continue;
            case PIECE_TRACK:
                regex += "([0-9]+?)";
                break;
            case PIECE_YEAR:
                regex += "([0-9]{4})";
                break;
            default:
                regex += "([^/]+?)";
        }
        ++group;
        if (piece.kind == PIECE_TITLE) title_group = group;
        if (piece.kind == PIECE_ARTIST) artist_group = group;
    }
    return regex + "$";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader input{data, size};
    std::string_view pattern = input.until(std::string_view("\0", 1));
    if (pattern.size() > LIMIT) return 0;
    SearchFormat format;
    std::string problem = set_path_pattern(pattern, format);
    if (!problem.empty()) {
        if (!format.pattern.empty()) fuzz_fault("a refused pattern was stored");
        return 0;
    }
    if (format.pattern != pattern) fuzz_fault("the pattern is not stored as typed");
    int title_group = 0, artist_group = 0;
    const std::regex regex(as_regex(format, title_group, artist_group));
    while (!input.done()) {
        std::string_view path = input.until(std::string_view("\0", 1));
        if (path.size() > LIMIT) continue;
        std::string_view title, artist;
        bool fits = match_path_pattern(format, path, title, artist);
        std::string bare(path);
        size_t dot = bare.rfind('.');
        size_t slash = bare.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            bare.resize(dot);
        std::smatch found;
        bool expected = std::regex_search(bare, found, regex);
        if (fits != expected)
            fuzz_fault(std::string("the pattern ") + (fits ? "took" : "refused") + " \"" +
                       std::string(path) + "\"");
        if (!fits) continue;
        if (title != found[title_group].str() || artist != found[artist_group].str())
            fuzz_fault("\"" + std::string(path) + "\" gave (\"" + std::string(title) + "\", \"" +
                       std::string(artist) + "\"), the regex (\"" + found[title_group].str() +
                       "\", \"" + found[artist_group].str() + "\")");
    }
    return 0;
}
