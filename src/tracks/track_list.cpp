#include "tracks/track_list.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/screen.h"
#include "console/screen_flush.h"
#include "console/utf8.h"
#include "melodex.h"
#include "tracks/track_index.h"

namespace {

// Nodes and their texts live in large chunks, each node followed by its title and artist:
// one allocation per chunk instead of three per track, a comparison that reaches a node finds
// the start of its texts in the same cache line, and nothing is freed before the list is
// cleared. A node with very long texts gets a chunk of its own.
constexpr size_t CHUNK_BYTES = size_t{1} << 20;
constexpr size_t LONG_TRACK_BYTES = CHUNK_BYTES / 16;

struct TrackStore {
    std::vector<std::unique_ptr<char[]>> chunks;
    char* free_space = nullptr;
    size_t free_bytes = 0;
    // Some node lies elsewhere in memory than after the node before it in the list, so a walk
    // along `next` jumps about: true after any insertion that is not at the list's end.
    bool scattered = false;
    bool odd_bytes = false;  // see track_list_has_odd_bytes
};

TrackStore store;

std::string_view until_nul(std::string_view text) {
    size_t end = text.find('\0');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

char* copy_text(char* out, std::string_view text) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

size_t node_bytes(std::string_view title, std::string_view artist) {
    constexpr size_t align = alignof(TrackNode);
    size_t need = sizeof(TrackNode) + title.size() + artist.size() + 2;
    return (need + align - 1) / align * align;
}

TrackNode* store_node(TrackStore& into, std::string_view title, std::string_view artist) {
    size_t need = node_bytes(title, artist);
    char* space;
    if (need > LONG_TRACK_BYTES) {
        into.chunks.push_back(std::make_unique_for_overwrite<char[]>(need));
        space = into.chunks.back().get();
    } else {
        if (need > into.free_bytes) {
            into.chunks.push_back(std::make_unique_for_overwrite<char[]>(CHUNK_BYTES));
            into.free_space = into.chunks.back().get();
            into.free_bytes = CHUNK_BYTES;
        }
        space = into.free_space;
        into.free_space += need;
        into.free_bytes -= need;
    }
    char* texts = space + sizeof(TrackNode);
    char* stored_title = copy_text(texts, title);
    char* stored_artist = copy_text(texts + title.size() + 1, artist);
    return new (space) TrackNode{stored_title, stored_artist, nullptr};
}

// A control byte, or a byte that is not valid UTF-8.
bool has_odd_bytes(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            ++at;
            continue;
        }
        if (byte < 0x80) return true;
        char32_t ch;
        size_t used = decode_utf8(text, at, ch);
        if (is_bad_byte(ch, used)) return true;
        at += used;
    }
    return false;
}

// Gives back the space of the node stored last, which turned out to be a duplicate.
void unstore_last_node(TrackStore& from, std::string_view title, std::string_view artist) {
    size_t need = node_bytes(title, artist);
    if (need > LONG_TRACK_BYTES) {
        from.chunks.pop_back();
    } else {
        from.free_space -= need;
        from.free_bytes += need;
    }
}

// Paints the count on the status line; `previous`, the count shown before, may have had
// more digits.
void show_track_count(int32_t previous) {
    set_cursor(25, 4);
    set_attr(ATTR_FRAME);
    std::string digits = std::to_string(app.track_count);
    print_text(digits);
    int leftover = static_cast<int>(std::to_string(previous).size() - digits.size());
    if (leftover > 0) print_blanks(leftover);
    console_flush_if_due();
}

}  // namespace

void add_track(std::string_view title, std::string_view artist) {
    title = until_nul(title);
    artist = until_nul(artist);
    if (!app.track_head) index_clear(app.sort_method);
    TrackNode* node = store_node(store, title, artist);
    TrackNode* previous;
    if (!index_insert(node, previous)) {
        unstore_last_node(store, title, artist);
        return;
    }
    TrackNode*& link = previous ? previous->next : app.track_head;
    node->next = link;
    link = node;
    store.scattered = store.scattered || node->next != nullptr;
    store.odd_bytes = store.odd_bytes || has_odd_bytes(title) || has_odd_bytes(artist);
    ++app.track_count;
    show_track_count(app.track_count - 1);
}

void convert_list_underscores() {
    bool changed = false;
    for (TrackNode* node = app.track_head; node; node = node->next) {
        for (char* text : {node->title, node->artist}) {
            for (char* byte = text; *byte; ++byte) {
                if (*byte == '_') {
                    *byte = ' ';
                    changed = true;
                }
            }
        }
    }
    if (!changed) return;
    int32_t previous = app.track_count;
    std::vector<TrackNode*> nodes = index_rebuild(app.track_head, static_cast<size_t>(previous));
    for (size_t i = 0; i < nodes.size(); ++i)
        nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    app.track_head = nodes.empty() ? nullptr : nodes[0];
    app.track_count = static_cast<int32_t>(nodes.size());
    store.scattered = true;
    if (app.track_count != previous) show_track_count(previous);
}

bool track_list_has_odd_bytes() {
    return store.odd_bytes;
}

void clear_track_list() {
    index_clear(app.sort_method);
    store = TrackStore{};
    app.track_head = nullptr;
    app.track_count = 0;
}

void pack_track_list() {
    if (!store.scattered) return;
    TrackStore packed;
    TrackNode** link = &app.track_head;
    index_move_nodes([&](const TrackNode* node) {
        TrackNode* moved = store_node(packed, node->title, node->artist);
        *link = moved;
        link = &moved->next;
        return moved;
    });
    *link = nullptr;
    packed.odd_bytes = store.odd_bytes;
    store = std::move(packed);
}
