#include "console/line_input.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "console/utf8.h"

namespace {

constexpr char CTRL_U = 0x15;
constexpr char CTRL_W = 0x17;
constexpr char TAB = 0x09;

// A typed character the field takes: a printable one, or a white-space control 0x09 to 0x0C.
bool accepted_character(const std::string& key) {
    return is_printable_key(key) || (key.size() == 1 && key[0] >= 0x09 && key[0] <= 0x0C);
}

// One character of the text as the cursor moves over it: a code point that takes columns,
// with the zero-width ones (combining marks) that ride on it. A byte that is not valid UTF-8
// is a character of its own.
struct Character {
    size_t start;
    int columns;
};

std::vector<Character> characters_of(std::string_view text) {
    std::vector<Character> characters;
    for (size_t pos = 0; pos < text.size();) {
        char32_t ch;
        size_t length = decode_utf8(text, pos, ch);
        int columns = text_cells(text.substr(pos, length));
        if (columns == 0 && !characters.empty()) {
            pos += length;
            continue;
        }
        characters.push_back({pos, columns});
        pos += length;
    }
    return characters;
}

// The field being edited: the text, the cursor and the first character shown, as character
// indexes into `characters` (the cursor at size() stands after the text).
struct Field {
    int column;
    int row;
    int width;
    std::string text;
    std::vector<Character> characters;
    size_t cursor = 0;
    size_t first = 0;
};

size_t byte_at(const Field& field, size_t index) {
    return index < field.characters.size() ? field.characters[index].start : field.text.size();
}

int columns_between(const Field& field, size_t from, size_t to) {
    int columns = 0;
    for (size_t i = from; i < to; ++i)
        columns += field.characters[i].columns;
    return columns;
}

// What the field shows from character `first`: a "<" when text is hidden before it, the
// characters up to `last` (exclusive), a ">" when text is hidden after them.
struct View {
    bool left_mark;
    bool right_mark;
    size_t last;
    int used;
    bool shows_cursor;
};

View view_from(const Field& field, size_t first) {
    size_t count = field.characters.size();
    bool cursor_at_end = field.cursor == count;
    View view{first > 0, false, first, 0, false};
    int room = field.width - (view.left_mark ? 1 : 0);
    // The cursor after the text needs a cell of its own.
    view.right_mark = columns_between(field, first, count) + (cursor_at_end ? 1 : 0) > room;
    if (view.right_mark) --room;
    while (view.last < count && view.used + field.characters[view.last].columns <= room)
        view.used += field.characters[view.last++].columns;
    view.shows_cursor =
        field.cursor >= first &&
        (field.cursor < view.last || (cursor_at_end && view.last == count && view.used < room));
    return view;
}

// Draws the field and puts the cursor in it. A text that fits is shown whole, from the
// field's first column; a longer one scrolls just enough to keep the cursor in view.
void draw_field(Field& field) {
    size_t count = field.characters.size();
    View view{false, false, count, columns_between(field, 0, count), true};
    if (view.used > field.width) {
        field.first = std::min(field.first, field.cursor);
        view = view_from(field, field.first);
        while (!view.shows_cursor && field.first < field.cursor)
            view = view_from(field, ++field.first);
        // Text deleted at the end leaves room: the hidden text before fills it again.
        while (field.first > 0) {
            View wider = view_from(field, field.first - 1);
            if (wider.right_mark || !wider.shows_cursor) break;
            view = wider;
            --field.first;
        }
    } else {
        field.first = 0;
    }
    set_cursor(field.column, field.row);
    if (view.left_mark) print_text("<");
    size_t from = byte_at(field, field.first);
    // A mark that begins the text rides on nothing and shows nowhere.
    if (field.first == 0 && count > 0 && field.characters[0].columns == 0) from = byte_at(field, 1);
    size_t to = byte_at(field, view.last);
    if (to > from) print_on_row(std::string_view(field.text).substr(from, to - from));
    int shown = (view.left_mark ? 1 : 0) + view.used;
    print_blanks(field.width - shown - (view.right_mark ? 1 : 0));
    if (view.right_mark) print_text(">");
    set_cursor(
        field.column + (view.left_mark ? 1 : 0) + columns_between(field, field.first, field.cursor),
        field.row);
}

// Replaces the bytes of characters [from, to) with `with` and puts the cursor after them.
void replace_characters(Field& field, size_t from, size_t to, std::string_view with) {
    size_t start = byte_at(field, from);
    field.text.replace(start, byte_at(field, to) - start, with);
    field.characters = characters_of(field.text);
    size_t after = start + with.size();
    field.cursor = 0;
    while (byte_at(field, field.cursor) < after)
        ++field.cursor;
}

bool word_boundary(const Field& field, size_t index) {
    size_t start = field.characters[index].start;
    char byte = field.text[start];
    return byte_at(field, index + 1) - start == 1 && (byte == ' ' || byte == '/');
}

// Where Ctrl+W's rub-out begins: back over the blanks and "/" before the cursor, then back to
// the previous blank or "/", as a shell does with a path.
size_t start_of_word_before(const Field& field) {
    size_t at = field.cursor;
    bool in_word = false;
    while (at > 0) {
        bool boundary = word_boundary(field, at - 1);
        if (boundary && in_word) break;
        in_word = in_word || !boundary;
        --at;
    }
    return at;
}

bool is_grey_key(const std::string& key, int code) {
    return key == grey_key_values(code);
}

// The cursor keys and Delete; false for any other key.
bool moved_or_deleted(Field& field, const std::string& key) {
    size_t count = field.characters.size();
    if (is_grey_key(key, SCAN_LEFT)) {
        if (field.cursor > 0) --field.cursor;
    } else if (is_grey_key(key, SCAN_RIGHT)) {
        if (field.cursor < count) ++field.cursor;
    } else if (is_grey_key(key, SCAN_HOME)) {
        field.cursor = 0;
    } else if (is_grey_key(key, SCAN_END)) {
        field.cursor = count;
    } else if (is_grey_key(key, SCAN_DELETE)) {
        if (field.cursor < count) replace_characters(field, field.cursor, field.cursor + 1, {});
    } else {
        return false;
    }
    return true;
}

bool fits(std::string_view text, int capacity) {
    return text.size() <= static_cast<size_t>(LINE_CAPACITY_LIMIT) && text_cells(text) <= capacity;
}

// TAB or Shift+TAB in a field that completes paths; the text stays as it was when the
// completion would not fit.
void complete(Field& field, CompletionRun& run, PathCompletion kind, int capacity, bool backward) {
    std::string line = field.text;
    size_t cursor = byte_at(field, field.cursor);
    if (!complete_path(line, cursor, run, kind, backward) || !fits(line, capacity)) return;
    field.text = std::move(line);
    field.characters = characters_of(field.text);
    field.cursor = 0;
    while (byte_at(field, field.cursor) < cursor)
        ++field.cursor;
}

}  // namespace

void set_path_field(LineBuffer& buffer, int width, PathCompletion kind) {
    buffer.capacity = LINE_CAPACITY_LIMIT;
    buffer.width = width;
    buffer.completion = kind;
}

int field_width(const LineBuffer& buffer) {
    int capacity = std::clamp(buffer.capacity, 0, LINE_CAPACITY_LIMIT);
    return buffer.width > 0 ? buffer.width : capacity;
}

const char* read_line(LineBuffer& buffer, size_t kept) {
    // The capacity counts the columns the text takes on screen; the bytes are bounded by the
    // buffer.
    int capacity = std::clamp(buffer.capacity, 0, LINE_CAPACITY_LIMIT);
    const Screen& screen = console_screen();
    Field field{screen.cursor_column, screen.cursor_row, field_width(buffer), {}, {}, 0, 0};
    if (kept > 0) {
        replace_characters(
            field, 0, 0,
            std::string_view(buffer.text, std::min<size_t>(kept, LINE_CAPACITY_LIMIT)));
        draw_field(field);
    }
    CompletionRun run;
    bool completes = buffer.completion != COMPLETE_NONE;
    for (;;) {
        std::string key = console_read_keypress();
        bool tab = completes && key.size() == 1 && key[0] == TAB;
        bool shift_tab = completes && key == SHIFT_TAB_KEY;
        if (!tab && !shift_tab) run = {};
        if (key == ESC_KEY) {
            buffer.result = LINE_CANCELLED;
            buffer.text[0] = '\0';
            return nullptr;
        }
        if (key == ENTER_KEY) {
            field.text.copy(buffer.text, field.text.size());
            buffer.text[field.text.size()] = '\0';
            buffer.result = static_cast<int>(field.text.size());
            return buffer.text;
        }
        if (tab || shift_tab) {
            complete(field, run, buffer.completion, capacity, shift_tab);
        } else if (key.size() == 1 && key[0] == KEY_BACKSPACE_VALUE) {
            if (field.cursor > 0) replace_characters(field, field.cursor - 1, field.cursor, {});
        } else if (key.size() == 1 && key[0] == CTRL_U) {
            replace_characters(field, 0, field.characters.size(), {});
        } else if (key.size() == 1 && key[0] == CTRL_W) {
            replace_characters(field, start_of_word_before(field), field.cursor, {});
        } else if (moved_or_deleted(field, key)) {
        } else if (accepted_character(key)) {
            std::string typed = field.text;
            typed.insert(byte_at(field, field.cursor), key);
            if (!fits(typed, capacity)) continue;
            replace_characters(field, field.cursor, field.cursor, key);
        } else {
            continue;
        }
        draw_field(field);
    }
}
