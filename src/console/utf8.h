// Small UTF-8 helpers shared by the screen and the writers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';
inline constexpr char REPLACEMENT_CHARACTER_UTF8[] = "\xEF\xBF\xBD";

// Decodes the character at `pos`. Returns the number of bytes it takes (at least 1); a byte
// that does not begin valid UTF-8 takes 1 and gives U+FFFD.
size_t decode_utf8(std::string_view text, size_t pos, char32_t& out);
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
