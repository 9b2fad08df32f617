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

// Where the last character of the first `count` bytes of `text` begins.
size_t last_character_start(const char* text, size_t count) {
    size_t start = count - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    char32_t ch;
    std::string_view tail(text + start, count - start);
    // Bytes that do not form one valid character are removed one at a time.
    if (decode_utf8(tail, 0, ch) != tail.size()) return count - 1;
    return start;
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

const char* read_line(LineBuffer& buffer) {
    size_t capacity = buffer.capacity > LINE_CAPACITY_LIMIT ? LINE_CAPACITY_LIMIT : buffer.capacity;
    size_t count = 0;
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
                count = last_character_start(buffer.text, count);
                print_text("\b \b");
            }
            continue;
        }
        if (!accepted_character(key) || count + key.size() > capacity) continue;
        key.copy(buffer.text + count, key.size());
        count += key.size();
        echo(key);
    }
}
