#include "tracks/name_split.h"

#include "media/audio_endings.h"
#include "melodex.h"
#include "tracks/folder_walk.h"
#include "tracks/track_list.h"

namespace {

constexpr std::string_view MP3_ENDING = ".mp3";

// Where `suffix` first stands in `name`: the user's own part exactly, its final ".mp3" in any
// letter case, by the folder listing's own rule.
size_t find_suffix(std::string_view name, std::string_view suffix) {
    if (!suffix.ends_with(MP3_ENDING)) return name.find(suffix);
    std::string_view own = suffix.substr(0, suffix.size() - MP3_ENDING.size());
    // With every format listed, ".mp3" stands for the name's own ending, whatever it is.
    if (size_t ending = app.all_formats ? audio_ending_length(name) : 0;
        ending != 0 && !is_mp3_listing_name(name)) {
        size_t at = name.size() - ending;
        if (at < own.size() || name.substr(at - own.size(), own.size()) != own)
            return std::string_view::npos;
        return at - own.size();
    }
    for (size_t at = name.find(own); at != std::string_view::npos; at = name.find(own, at + 1)) {
        if (is_mp3_listing_name(name.substr(at + own.size(), MP3_ENDING.size()))) return at;
    }
    return std::string_view::npos;
}

struct NameParts {
    std::string_view first;
    std::string_view second;
};

// The two parts of `name` under the current format, or false when it does not fit. A name
// whose separator begins inside the prefix, or whose suffix begins inside the separator, is
// refused: its parts would have a negative length.
bool cut_name(std::string_view name, NameParts& parts) {
    const SearchFormat& format = app.search_format;
    if (format.separator.empty() || !name.starts_with(format.prefix)) return false;
    size_t separator = name.find(format.separator);
    if (separator == std::string_view::npos || separator < format.prefix.size()) return false;
    size_t second_begin = separator + format.separator.size();
    size_t suffix = find_suffix(name, format.suffix);
    if (suffix == std::string_view::npos || suffix < second_begin) return false;
    parts.first = name.substr(format.prefix.size(), separator - format.prefix.size());
    parts.second = name.substr(second_begin, suffix - second_begin);
    return true;
}

}  // namespace

bool name_matches_format(std::string_view name) {
    NameParts parts;
    return cut_name(name, parts);
}

bool split_name(std::string_view name, TrackPair& pair) {
    NameParts parts;
    if (!cut_name(name, parts)) return false;
    if (app.search_format.name_order == ARTIST_FIRST) {
        pair = TrackPair{parts.second, parts.first};
    } else {
        pair = TrackPair{parts.first, parts.second};
    }
    return true;
}

void split_and_add_name(std::string_view name) {
    TrackPair pair;
    if (split_name(name, pair)) add_track(pair.title, pair.artist);
}
