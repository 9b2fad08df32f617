/*
 * Turns UTF-8 bytes into code points and back. decode_utf8 takes a sequence's length from its lead
 * byte, then checks the rest; valid_utf8 walks a text by the lengths it returns. The position must
 * lie inside the text, as its byte is read before any check.
 */
#include "console/utf8.h"

#include <utf8proc.h>

int utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could begin only overlong forms, and leads from 0xF5 up only values past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

size_t decode_utf8(std::string_view text, size_t pos, char32_t& out) {
    auto lead = static_cast<unsigned char>(text[pos]);
    int length = utf8_sequence_length(lead);
    if (length == 1) {
        out = lead;
        return 1;
    }
    // Each failure below returns 1 with this value, so a caller resumes at the very next byte.
    out = REPLACEMENT_CHARACTER;
    if (length == 0 || pos + static_cast<size_t>(length) > text.size()) return 1;
    // Keeps the lead's payload bits: for E2 82 AC the mask is 0x0F, and the value grows 0x2, 0x82,
    // 0x20AC.
    char32_t value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[pos + static_cast<size_t>(i)]);
        if ((next & 0xC0) != 0x80) return 1;
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 1;
    out = value;
    return static_cast<size_t>(length);
}

void append_utf8(std::string& out, char32_t ch) {
    unsigned char bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(encode_utf8(ch, bytes)));
}

char32_t shown_character(char32_t ch) {
    return ch >= 0x80 && ch < 0xA0 ? REPLACEMENT_CHARACTER : ch;
}

int character_columns(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return 1;  // a glyph, or U+FFFD
    int columns = utf8proc_charwidth(static_cast<utf8proc_int32_t>(ch));
    return columns < 0 ? 1 : (columns > 2 ? 2 : columns);
}

std::string valid_utf8(std::string_view text) {
    std::string valid;
    // Only a first guess: each bad byte grows to three.
    valid.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t ch;
        size_t length = decode_utf8(text, at, ch);
        if (is_bad_byte(ch, length)) {
            append_utf8(valid, REPLACEMENT_CHARACTER);
        } else {
            valid.append(text.substr(at, length));
        }
        at += length;
    }
    return valid;
}
