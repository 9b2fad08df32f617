/*
 * Reads whole keypresses in a loop until one is accepted or ESC is pressed. Echoing is done here,
 * key by key, and a refused key switches it on for the rest of the call.
 */
#include "tracks/echoed_key.h"

#include <string>

#include "console/keys.h"
#include "console/screen.h"
#include "console/utf8.h"

namespace {

// A key the console would echo: a printable character, ASCII or a whole UTF-8 character.
bool printable_key(const std::string& key) {
    auto lead = static_cast<unsigned char>(key[0]);
    if (key.size() == 1) return lead >= 0x20 && lead < 0x7F;
    if (is_prefixed_key(key)) return false;
    char32_t ch;
    // The decoded character must use up all the bytes of the key.
    return decode_utf8(key, 0, ch) == key.size();
}

void blank_field(int column, int row) {
    set_cursor(column, row);
    print_text(" ");
    set_cursor(column, row);
}

}  // namespace

int ask_echoed_key(int column, int row, std::string_view keys, bool echo_from_start) {
    set_color(15, 16);
    blank_field(column, row);
    show_cursor();
    bool echo = echo_from_start;
    for (;;) {
        std::string key = console_read_keypress();
        if (echo && printable_key(key)) print_text(key);
        if (key.size() == 1 && key[0] != '\0' && keys.find(key[0]) != std::string_view::npos) {
            hide_cursor();
            // Going back to the field's start prints the accepted key over its echo, or shows it
            // for the first time when echo was off.
            set_cursor(column, row);
            print_text(key);
            return static_cast<unsigned char>(key[0]);
        }
        if (key.size() == 1 && key[0] == KEY_ESC_VALUE) return 0;
        blank_field(column, row);
        echo = true;
    }
}
