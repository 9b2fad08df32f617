// Name matching and splitting, and the track list behind them, on arbitrary formats and
// names. Each name's verdict and parts are checked against the rule worked out here once
// more; after each insert the list must hold exactly what a plain sorted, de-duplicated
// reference holds (first letter case kept), and the status line must show the count. Now and
// then the underscores are converted, after which the list must be back in order.
//
// Input: a mode byte, then prefix, separator and suffix separated by NUL bytes, then either
// names separated by NUL bytes or (mode bit 2) the seed of a generator of many short names.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/main_screen.h"
#include "checks.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "melodex.h"
#include "tracks/name_key.h"
#include "tracks/name_split.h"
#include "tracks/track_list.h"

namespace {

using Pair = std::pair<std::string, std::string>;  // title, artist

// The list's order from the whole keys of name_key.h: sort keys of both texts, then fold keys.
int compare_pairs(const Pair& a, const Pair& b) {
    bool by_title = app.sort_method == SORT_BY_TITLE;
    const std::string& a1 = by_title ? a.first : a.second;
    const std::string& a2 = by_title ? a.second : a.first;
    const std::string& b1 = by_title ? b.first : b.second;
    const std::string& b2 = by_title ? b.second : b.first;
    if (int order = sort_key(a1).compare(sort_key(b1))) return order;
    if (int order = sort_key(a2).compare(sort_key(b2))) return order;
    if (int order = fold_key(a1).compare(fold_key(b1))) return order;
    return fold_key(a2).compare(fold_key(b2));
}

// The suffix's own part exactly, then ".mp3" in any letter case.
size_t find_suffix(std::string_view name, const std::string& suffix) {
    if (!suffix.ends_with(".mp3")) return name.find(suffix);
    std::string own = suffix.substr(0, suffix.size() - 4);
    for (size_t at = 0; at + suffix.size() <= name.size(); ++at) {
        if (name.substr(at, own.size()) != own) continue;
        std::string ending(name.substr(at + own.size(), 4));
        for (char& byte : ending)
            byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
        if (ending == ".mp3") return at;
    }
    return std::string_view::npos;
}

std::string until_nul(std::string_view text) {
    return std::string(text.substr(0, std::min(text.find('\0'), text.size())));
}

// The rule: the name begins with the prefix; the first separator begins at or after the
// prefix's end; the first suffix (its ".mp3" in any case) begins at or after the separator's
// end. The parts lie
// between them.
bool expected_parts(std::string_view name, std::string& first, std::string& second) {
    const SearchFormat& format = app.search_format;
    if (format.separator.empty() || name.substr(0, format.prefix.size()) != format.prefix)
        return false;
    size_t separator = name.find(format.separator);
    if (separator == std::string_view::npos || separator < format.prefix.size()) return false;
    size_t second_begin = separator + format.separator.size();
    size_t suffix = find_suffix(name, format.suffix);
    if (suffix == std::string_view::npos || suffix < second_begin) return false;
    first = std::string(name.substr(format.prefix.size(), separator - format.prefix.size()));
    second = std::string(name.substr(second_begin, suffix - second_begin));
    return true;
}

void reference_insert(std::vector<Pair>& reference, Pair pair) {
    pair.first = until_nul(pair.first);
    pair.second = until_nul(pair.second);
    auto place =
        std::lower_bound(reference.begin(), reference.end(), pair,
                         [](const Pair& a, const Pair& b) { return compare_pairs(a, b) < 0; });
    if (place != reference.end() && compare_pairs(*place, pair) == 0) return;
    reference.insert(place, std::move(pair));
}

void reference_convert(std::vector<Pair>& reference) {
    for (Pair& pair : reference) {
        std::replace(pair.first.begin(), pair.first.end(), '_', ' ');
        std::replace(pair.second.begin(), pair.second.end(), '_', ' ');
    }
    std::stable_sort(reference.begin(), reference.end(),
                     [](const Pair& a, const Pair& b) { return compare_pairs(a, b) < 0; });
    std::vector<Pair> kept;
    for (Pair& pair : reference)
        if (kept.empty() || compare_pairs(kept.back(), pair) != 0) kept.push_back(std::move(pair));
    reference = std::move(kept);
}

void check_against(const std::vector<Pair>& reference) {
    check_track_list();
    size_t i = 0;
    for (const TrackNode* node = app.track_head; node; node = node->next, ++i) {
        if (i >= reference.size()) fuzz_fault("the list holds more than the reference");
        if (reference[i].first != node->title || reference[i].second != node->artist)
            fuzz_fault("track " + std::to_string(i + 1) + " is (\"" + node->title + "\", \"" +
                       node->artist + "\"), the reference has (\"" + reference[i].first + "\", \"" +
                       reference[i].second + "\")");
    }
    if (i != reference.size()) fuzz_fault("the list holds less than the reference");
}

void check_status_line() {
    const Screen& screen = console_screen();
    std::string digits = std::to_string(app.track_count);
    for (size_t i = 0; i <= digits.size(); ++i) {
        char32_t want = i < digits.size() ? static_cast<char32_t>(digits[i]) : U' ';
        if (screen.cells[3][24 + i].ch != want)
            fuzz_fault("the status line does not show the count " + digits);
    }
}

std::string generated_name(std::mt19937& random, const SearchFormat& format) {
    // A small alphabet, so that equal pairs, case-only differences and underscores that
    // become blanks are frequent.
    static const char letters[] = "aAbB_ z~";
    auto part = [&] {
        std::string text;
        for (int i = static_cast<int>(random() % 12); i > 0; --i)
            text += letters[random() % 8];
        return text;
    };
    return format.prefix + part() + format.separator + part() + format.suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader input{data, size};
    uint8_t mode = input.byte();
    reset_app_state();
    init_console();
    console_set_script("");
    clear_screen();
    draw_main_screen();
    app.sort_method = (mode & 1) ? SORT_BY_ARTIST : SORT_BY_TITLE;
    app.search_format.name_order = (mode & 2) ? ARTIST_FIRST : TITLE_FIRST;
    app.search_format.prefix = std::string(input.until(std::string_view("\0", 1)));
    app.search_format.separator = std::string(input.until(std::string_view("\0", 1)));
    app.search_format.suffix = std::string(input.until(std::string_view("\0", 1)));
    bool convert_now_and_then = mode & 8;

    std::vector<std::string> names;
    if (mode & 4) {
        std::string_view seed_bytes = input.rest();
        std::seed_seq seed(seed_bytes.begin(), seed_bytes.end());
        std::mt19937 random(seed);
        // Enough names to fill and split the index blocks (256 entries each) now and then.
        size_t count = 1 + random() % 600;
        for (size_t i = 0; i < count; ++i)
            names.push_back(generated_name(random, app.search_format));
    } else {
        while (!input.done())
            names.emplace_back(input.until(std::string_view("\0", 1)));
    }

    std::vector<Pair> reference;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        std::string first, second;
        bool expected = expected_parts(name, first, second);
        if (name_matches_format(name) != expected)
            fuzz_fault(std::string("name_matches_format ") + (expected ? "refused" : "accepted") +
                       " \"" + name + "\"");
        if (!expected) continue;
        split_and_add_name(name);
        if (app.search_format.name_order == ARTIST_FIRST) std::swap(first, second);
        reference_insert(reference, {first, second});
        if (reference.size() < 300 || i % 64 == 0 || i + 1 == names.size())
            check_against(reference);
        check_status_line();
        if (convert_now_and_then && i % 97 == 96) {
            convert_list_underscores();
            reference_convert(reference);
            check_against(reference);
            check_status_line();
        }
    }
    if (convert_now_and_then) {
        convert_list_underscores();
        reference_convert(reference);
        check_against(reference);
        check_status_line();
    }
    check_cursor();
    return 0;
}
