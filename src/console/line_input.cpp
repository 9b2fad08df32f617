#include "console/line_input.h"

#include <string>

#include "console/keys.h"
#include "console/screen.h"
#include "console/utf8.h"

namespace {

// A typed character the field takes: a printable one, or a white-space control 0x09 to 0x0C.
bool accepted_character(const std::string& key) {
    return is_printable_key(key) || (key.size() == 1 && key[0] >= 0x09 && key[0] <= 0x0C);
}

void echo(const std::string& key) {
    auto lead = static_cast<unsigned char>(key[0]);
    if (lead < 0x20) {
        print_glyph(lead);  // a typed Tab shows as its glyph and takes one cell
    } else {
        print_text(key);
    }
}

// Where the last code point of the first `count` bytes of `text` begins.
size_t last_code_point_start(const char* text, size_t count) {
    size_t start = count - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    char32_t ch;
    std::string_view tail(text + start, count - start);
    // Bytes that do not form one valid character are removed one at a time.
    if (decode_utf8(tail, 0, ch) != tail.size()) return count - 1;
    return start;
}

// Where the last character of the first `count` bytes begins, together with the zero-width
// characters (combining marks) that ride on it.
size_t last_character_start(const char* text, size_t count) {
    size_t start = count;
    for (;;) {
        start = last_code_point_start(text, start);
        char32_t ch;
        decode_utf8(std::string_view(text + start, count - start), 0, ch);
        if (start == 0 || character_columns(ch) != 0) return start;
    }
}

constexpr char CTRL_U = 0x15;
constexpr char CTRL_W = 0x17;

bool word_boundary(char byte) {
    return byte == ' ' || byte == '/';
}

// How many characters Ctrl+W rubs out of the first `count` bytes of `text`: the blanks and
// "/" at the end, then back to the previous blank or "/", as a shell does with a path.
int characters_of_last_word(const char* text, size_t count) {
    int characters = 0;
    bool in_word = false;
    while (count > 0) {
        size_t start = last_character_start(text, count);
        bool boundary = count - start == 1 && word_boundary(text[start]);
        if (boundary && in_word) break;
        in_word = in_word || !boundary;
        count = start;
        ++characters;
    }
    return characters;
}

int characters_in(const char* text, size_t count) {
    int characters = 0;
    for (; count > 0; ++characters)
        count = last_character_start(text, count);
    return characters;
}

}  // namespace

const char* read_line(LineBuffer& buffer, size_t kept) {
    // The capacity counts the columns the text takes on screen; the bytes are bounded by the
    // buffer.
    int capacity = buffer.capacity > LINE_CAPACITY_LIMIT ? LINE_CAPACITY_LIMIT : buffer.capacity;
    size_t count = kept > LINE_CAPACITY_LIMIT ? LINE_CAPACITY_LIMIT : kept;
    int columns = text_cells(std::string_view(buffer.text, count));
    int rubouts = 0;  // backspaces still to do for Ctrl+U or Ctrl+W
    for (;;) {
        std::string key =
            rubouts > 0 ? std::string(1, KEY_BACKSPACE_VALUE) : console_read_keypress();
        if (rubouts > 0) --rubouts;
        if (key.size() == 1 && key[0] == CTRL_U) rubouts = characters_in(buffer.text, count);
        if (key.size() == 1 && key[0] == CTRL_W)
            rubouts = characters_of_last_word(buffer.text, count);
        if (key.size() == 1 && key[0] == KEY_ESC_VALUE) {
            buffer.result = LINE_CANCELLED;
            buffer.text[0] = '\0';
            return nullptr;
        }
        if (key.size() == 1 && key[0] == KEY_ENTER_VALUE) {
            buffer.text[count] = '\0';
            buffer.result = static_cast<uint8_t>(count);
            return buffer.text;
        }
        if (key.size() == 1 && key[0] == KEY_BACKSPACE_VALUE) {
            if (count > 0) {
                size_t start = last_character_start(buffer.text, count);
                int removed = text_cells(std::string_view(buffer.text + start, count - start));
                count = start;
                columns -= removed;
                std::string back(static_cast<size_t>(removed), '\b');
                print_text(back + std::string(static_cast<size_t>(removed), ' ') + back);
            }
            continue;
        }
        if (!accepted_character(key)) continue;
        int key_columns = text_cells(key);
        if (columns + key_columns > capacity || count + key.size() > LINE_CAPACITY_LIMIT) continue;
        key.copy(buffer.text + count, key.size());
        count += key.size();
        columns += key_columns;
        if (key_columns == 0) {
            // A combining mark is drawn with the character it rides on, whatever was printed
            // last (a backspace's blank, say).
            size_t start = last_character_start(buffer.text, count);
            std::string_view last(buffer.text + start, count - start);
            int last_columns = text_cells(last);
            if (last_columns == 0) continue;  // nothing to ride on: it shows nowhere
            const Screen& screen = console_screen();
            set_cursor(screen.cursor_column - last_columns, screen.cursor_row);
            print_on_row(last);  // a typed line end shows as its glyph
            continue;
        }
        echo(key);
    }
}
