// Small UTF-8 helpers shared by the screen and the writers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';
inline constexpr char REPLACEMENT_CHARACTER_UTF8[] = "\xEF\xBF\xBD";

// A control byte (0x00-0x1F, 0x7F): in a line of text written out it would end or rewrite
// the line.
inline bool is_control_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Decodes the character at `pos`. Returns the number of bytes it takes (at least 1); a byte
// that does not begin valid UTF-8 takes 1 and gives U+FFFD.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& out);
// Writes `ch` as UTF-8 into `out` and returns its length, 1 to 4. Values past U+10FFFF (up to
// 0x1FFFFF) take the four-byte form as well, in the same order as their numbers.
inline int encode_utf8(char32_t ch, unsigned char out[4]) {
    if (ch < 0x80) {
        out[0] = static_cast<unsigned char>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (ch >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (ch >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (ch >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((ch >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((ch >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    return 4;
}
// decode_utf8 on a NUL-terminated text: the character at `text`.
inline size_t decode_utf8_at(const char* text, char32_t& out) {
    return decode_utf8(std::string_view(text, strnlen(text, 4)), 0, out);
}
// Whether what decode_utf8 gave, `ch` in `length` bytes, stands for a byte that is not valid
// UTF-8 (a U+FFFD of the text itself takes three bytes).
inline bool is_bad_byte(char32_t ch, size_t length) {
    return ch == REPLACEMENT_CHARACTER && length == 1;
}
void append_utf8(std::string& out, char32_t ch);
// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string valid_utf8(std::string_view text);
// How many bytes the character that begins with `lead` takes when it is valid (1 to 4), or 0
// when `lead` cannot begin a character.
int utf8_sequence_length(unsigned char lead);
// Terminal columns of a character as the screen shows it, by utf8proc: 2 for a wide one (CJK,
// fullwidth forms, most emoji), 0 for a combining mark or another zero-width character, 1
// for the rest, the glyph of a control byte and U+FFFD included.
int character_columns(char32_t ch);
// What the screen shows for a decoded character: U+FFFD for a C1 control, else itself.
char32_t shown_character(char32_t ch);
