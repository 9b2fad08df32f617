#include "console/key_decoder.h"

#include <algorithm>

#include "console/keys.h"
#include "console/utf8.h"

namespace {

constexpr char ESC = '\x1b';

// xterm's modifier parameter (1 + bits: 1 Shift, 2 Alt, 4 Ctrl) as the PC keyboard's
// modifier; MOD_NONE for combinations it has no codes for, which the callers never ask.
KeyModifier modifier_of(int parameter) {
    switch (parameter) {
        case 2:
            return MOD_SHIFT;
        case 5:
            return MOD_CTRL;
        case 3:
            return MOD_ALT;
        default:
            return MOD_NONE;
    }
}

std::vector<KeySequence> make_builtin_table() {
    std::vector<KeySequence> table;
    auto add = [&](std::string bytes, std::string values) {
        add_key_sequence(table, std::move(bytes), std::move(values));
    };
    const std::string csi = "\x1b[";
    const std::string ss3 = "\x1bO";
    add_key_sequence(table, csi + "<", {}, FORM_MOUSE_SGR);
    // F1-F4: xterm (SS3), VT220/PuTTY/rxvt (CSI 11~..14~), Linux console (CSI [A..[D).
    for (int n = 1; n <= 4; ++n) {
        char letter = static_cast<char>('P' + n - 1);
        add(ss3 + letter, function_key_values(n));
        add(csi + std::to_string(10 + n) + "~", function_key_values(n));
        add(csi + "[" + static_cast<char>('A' + n - 1), function_key_values(n));
        for (int parameter : {2, 3, 5}) {
            std::string values = function_key_values(n, modifier_of(parameter));
            add(csi + "1;" + std::to_string(parameter) + letter, values);
            add(ss3 + std::to_string(parameter) + letter, values);
            add(csi + std::to_string(10 + n) + ";" + std::to_string(parameter) + "~", values);
        }
    }
    add(csi + "[E", function_key_values(5));
    // F5-F12 share their CSI numbers across xterm, VT220 and the Linux console.
    static constexpr int numbers[13] = {0, 0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int n = 5; n <= 12; ++n) {
        std::string number = std::to_string(numbers[n]);
        add(csi + number + "~", function_key_values(n));
        for (int parameter : {2, 3, 5})
            add(csi + number + ";" + std::to_string(parameter) + "~",
                function_key_values(n, modifier_of(parameter)));
    }
    // Shift+F3 to Shift+F10 on the Linux console and rxvt: the VT220's F13 to F20. (There
    // Shift+F1 and Shift+F2 send the strings of F11 and F12.)
    static constexpr int shifted_numbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < 8; ++i)
        add(csi + std::to_string(shifted_numbers[i]) + "~", function_key_values(3 + i, MOD_SHIFT));
    // Cursor and editing keys, in normal and application mode; a modifier changes nothing.
    const struct {
        char final;
        int code;
    } cursor_keys[] = {{'A', SCAN_UP},   {'B', SCAN_DOWN}, {'C', SCAN_RIGHT},
                       {'D', SCAN_LEFT}, {'H', SCAN_HOME}, {'F', SCAN_END}};
    for (auto key : cursor_keys) {
        add(csi + key.final, grey_key_values(key.code));
        add(ss3 + key.final, grey_key_values(key.code));
        for (int parameter = 2; parameter <= 8; ++parameter)
            add(csi + "1;" + std::to_string(parameter) + key.final, grey_key_values(key.code));
    }
    const struct {
        int number;
        int code;
    } editing_keys[] = {{1, SCAN_HOME},    {2, SCAN_INSERT},    {3, SCAN_DELETE}, {4, SCAN_END},
                        {5, SCAN_PAGE_UP}, {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},   {8, SCAN_END}};
    for (auto key : editing_keys) {
        add(csi + std::to_string(key.number) + "~", grey_key_values(key.code));
        for (int parameter = 2; parameter <= 8; ++parameter)
            add(csi + std::to_string(key.number) + ";" + std::to_string(parameter) + "~",
                grey_key_values(key.code));
    }
    // Shift+TAB (back tab): CSI Z from xterm, rxvt and tmux, some with xterm's Shift
    // parameter; ESC TAB from the Linux console.
    add(csi + "Z", std::string(SHIFT_TAB_KEY));
    add(csi + "1;2Z", std::string(SHIFT_TAB_KEY));
    add("\x1b\t", std::string(SHIFT_TAB_KEY));
    return table;
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && text.substr(0, start.size()) == start;
}

// The length of the CSI sequence at the start of `bytes` (ESC [ parameters intermediates
// final), or 0 when it is not finished yet.
size_t csi_length(std::string_view bytes) {
    size_t pos = 2;
    while (pos < bytes.size()) {
        auto ch = static_cast<unsigned char>(bytes[pos]);
        if (ch >= 0x40 && ch <= 0x7E) return pos + 1;
        if (ch < 0x20 || ch > 0x3F) return pos;  // not a CSI byte: the sequence ends before it
        ++pos;
    }
    return 0;
}

DecodeResult complete(size_t used, std::string values = {}) {
    return DecodeResult{DECODE_COMPLETE, used, std::move(values)};
}

DecodeResult need_more_unless(bool final, size_t available) {
    return final ? complete(available) : DecodeResult{DECODE_NEED_MORE, 0, {}};
}

// The button code of a report (xterm's bits: 0-2 the button, 3 a release in the old form; 4
// Shift, 8 Alt, 16 Ctrl; 32 motion; 64 the wheel): a press of the left button, with or
// without a modifier, is a click.
bool left_press(long button) {
    constexpr long MODIFIER_BITS = 4 | 8 | 16;
    return (button & ~MODIFIER_BITS) == 0;
}

DecodeResult click_or_nothing(size_t used, bool click, long column, long row) {
    if (!click || column < 1 || row < 1) return complete(used);
    return complete(used, mouse_click_values(column, row));
}

// ESC [ < button ; column ; row M|m, the numbers in decimal.
DecodeResult decode_sgr_mouse(std::string_view bytes, size_t prefix, bool final) {
    size_t length = csi_length(bytes);
    if (length == 0) return need_more_unless(final, bytes.size());
    char ending = bytes[length - 1];
    long numbers[3] = {0, 0, 0};
    int count = 0;
    bool digits = false;
    for (size_t pos = prefix; pos + 1 < length; ++pos) {
        char ch = bytes[pos];
        if (ch >= '0' && ch <= '9') {
            if (count < 3) numbers[count] = std::min(numbers[count] * 10 + (ch - '0'), 1000000L);
            digits = true;
        } else if (ch == ';' && digits) {
            ++count;
            digits = false;
        } else {
            return complete(length);  // not a report: passed over whole
        }
    }
    if (count != 2 || !digits || (ending != 'M' && ending != 'm')) return complete(length);
    return click_or_nothing(length, ending == 'M' && left_press(numbers[0]), numbers[1],
                            numbers[2]);
}

// ESC [ M and three bytes, each a number plus 32.
DecodeResult decode_x10_mouse(std::string_view bytes, size_t prefix, bool final) {
    size_t length = prefix + 3;
    if (bytes.size() < length) return need_more_unless(final, bytes.size());
    auto number = [&](size_t i) {
        return static_cast<long>(static_cast<unsigned char>(bytes[prefix + i])) - 32;
    };
    return click_or_nothing(length, number(0) >= 0 && left_press(number(0)), number(1), number(2));
}

DecodeResult decode_escape(const std::vector<KeySequence>& table, std::string_view bytes,
                           bool final) {
    const KeySequence* match = nullptr;
    bool longer_possible = false;
    for (const KeySequence& entry : table) {
        if (starts_with(bytes, entry.bytes)) {
            if (!match || entry.bytes.size() > match->bytes.size()) match = &entry;
        } else if (starts_with(entry.bytes, bytes)) {
            longer_possible = true;
        }
    }
    if (longer_possible && !final) return DecodeResult{DECODE_NEED_MORE, 0, {}};
    if (match && match->form == FORM_MOUSE_SGR)
        return decode_sgr_mouse(bytes, match->bytes.size(), final);
    if (match && match->form == FORM_MOUSE_X10)
        return decode_x10_mouse(bytes, match->bytes.size(), final);
    if (match) return complete(match->bytes.size(), match->values);
    if (bytes.size() == 1) {
        if (!final) return DecodeResult{DECODE_NEED_MORE, 0, {}};
        return complete(1, std::string(1, static_cast<char>(KEY_ESC_VALUE)));
    }
    auto second = static_cast<unsigned char>(bytes[1]);
    if (second == '[') {
        if (bytes.size() >= 3 && bytes[2] == '[') {  // Linux console form: one more byte
            if (bytes.size() >= 4) return complete(4);
            return final ? complete(bytes.size()) : DecodeResult{DECODE_NEED_MORE, 0, {}};
        }
        size_t length = csi_length(bytes);
        if (length) return complete(length);  // an unknown sequence types nothing
        return final ? complete(bytes.size()) : DecodeResult{DECODE_NEED_MORE, 0, {}};
    }
    if (second == 'O') {
        if (bytes.size() >= 3) return complete(3);
        if (!final) return DecodeResult{DECODE_NEED_MORE, 0, {}};
    }
    if (second == static_cast<unsigned char>(ESC))
        return complete(1, std::string(1, static_cast<char>(KEY_ESC_VALUE)));
    return complete(2, alt_key_values(second));  // nothing for a key without a code of its own
}

}  // namespace

void add_key_sequence(std::vector<KeySequence>& table, std::string bytes, std::string values,
                      SequenceForm form) {
    if (bytes.empty()) return;
    for (KeySequence& entry : table) {
        if (entry.bytes == bytes) {
            entry.values = std::move(values);
            entry.form = form;
            return;
        }
    }
    table.push_back(KeySequence{std::move(bytes), std::move(values), form});
}

const std::vector<KeySequence>& builtin_key_sequences() {
    static const std::vector<KeySequence> table = make_builtin_table();
    return table;
}

DecodeResult decode_key(const std::vector<KeySequence>& table, std::string_view bytes, bool final) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead == static_cast<unsigned char>(ESC)) return decode_escape(table, bytes, final);
    if (lead == 0x7F || lead == 0x08)
        return complete(1, std::string(1, static_cast<char>(KEY_BACKSPACE_VALUE)));
    if (lead == 0) return complete(1);  // Ctrl+Space would read as a function key prefix
    if (lead >= 0x80) {
        int length = utf8_sequence_length(lead);
        if (length >= 2) {
            if (bytes.size() < static_cast<size_t>(length)) {
                bool continuing = true;
                for (size_t i = 1; i < bytes.size(); ++i)
                    continuing =
                        continuing && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
                if (continuing && !final) return DecodeResult{DECODE_NEED_MORE, 0, {}};
            } else {
                char32_t ch;
                size_t used = decode_utf8(bytes, 0, ch);
                if (used > 1) return complete(used, std::string(bytes.substr(0, used)));
            }
        }
        // A stray byte of invalid UTF-8 types nothing: passed on, 0xE0 would read as a prefix.
        return complete(1);
    }
    return complete(1, std::string(1, static_cast<char>(lead)));
}
