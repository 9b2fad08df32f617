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

}  // namespace

const char* read_line(LineBuffer& buffer) {
    size_t capacity = buffer.capacity > LINE_CAPACITY_LIMIT ? LINE_CAPACITY_LIMIT : buffer.capacity;
    size_t count = 0;
    for (;;) {
        std::string key = console_read_keypress();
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
