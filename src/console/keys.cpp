#include "console/keys.h"

#include "console/key_script.h"
#include "console/screen_flush.h"
#include "console/terminal.h"
#include "console/utf8.h"

namespace {

// Values decoded from the terminal that have not been read yet.
std::string pending;
size_t pending_pos = 0;

bool value_buffered() {
    return pending_pos < pending.size() || key_script_waiting();
}

int peek_buffered() {
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos]);
    return key_script_peek();
}

}  // namespace

std::string function_key_values(int number, KeyModifier modifier) {
    if (number <= 10)
        return std::string{static_cast<char>(KEY_PREFIX_FUNCTION),
                           static_cast<char>(SCAN_F1_BY_MODIFIER[modifier] + number - 1)};
    return grey_key_values(SCAN_F11_BY_MODIFIER[modifier] + number - 11);
}

std::string grey_key_values(int code) {
    return std::string{static_cast<char>(KEY_PREFIX_GREY), static_cast<char>(code)};
}

int alt_scan_code(unsigned char ch) {
    static constexpr const char* rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int first[3] = {SCAN_ALT_Q, SCAN_ALT_A, SCAN_ALT_Z};
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == ch) return first[r] + i;
    if (ch >= '1' && ch <= '9') return SCAN_ALT_1 + (ch - '1');
    if (ch == '0') return SCAN_ALT_0;
    return -1;
}

int console_getch() {
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos++]);
    pending.clear();
    pending_pos = 0;
    if (key_script_in_use()) return key_script_next();
    console_flush();
    while (pending.empty())
        terminal_read_key(pending);
    return static_cast<unsigned char>(pending[pending_pos++]);
}

std::string console_read_keypress() {
    std::string keypress(1, static_cast<char>(console_getch()));
    auto lead = static_cast<unsigned char>(keypress[0]);
    // KEY_PREFIX_GREY (0xE0) also begins UTF-8 characters (Thai, Devanagari ...), whose
    // second byte is 0xA0 to 0xBF; no grey key code lies there.
    bool utf8_lead = lead == KEY_PREFIX_GREY && value_buffered() && peek_buffered() >= 0xA0 &&
                     peek_buffered() <= 0xBF;
    if (lead == KEY_PREFIX_FUNCTION || (lead == KEY_PREFIX_GREY && !utf8_lead)) {
        keypress += static_cast<char>(console_getch());
        return keypress;
    }
    // The rest of a typed UTF-8 character is already waiting: the terminal sends it whole.
    int length = utf8_sequence_length(lead);
    for (int i = 1; i < length && value_buffered() && (peek_buffered() & 0xC0) == 0x80; ++i)
        keypress += static_cast<char>(console_getch());
    return keypress;
}

bool is_prefixed_key(std::string_view keypress) {
    if (keypress.size() != 2) return false;
    auto lead = static_cast<unsigned char>(keypress[0]);
    return lead == KEY_PREFIX_FUNCTION || lead == KEY_PREFIX_GREY;
}

bool is_printable_key(std::string_view keypress) {
    auto lead = static_cast<unsigned char>(keypress[0]);
    if (keypress.size() == 1) return lead >= 0x20 && lead < 0x7F;
    if (is_prefixed_key(keypress)) return false;
    char32_t ch;
    return decode_utf8(keypress, 0, ch) == keypress.size();
}
