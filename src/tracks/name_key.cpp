#include "tracks/name_key.h"

#include <utf8proc.h>

#include <cstring>

#include "console/utf8.h"

namespace {

// A byte that is not valid UTF-8 stands for itself above every character.
constexpr char32_t BAD_BYTE_BASE = 0x110000;
constexpr int MOST_UNITS = 32;  // more than any character decomposes and folds to

constexpr auto SORT_OPTIONS = static_cast<utf8proc_option_t>(
    UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD | UTF8PROC_STRIPMARK | UTF8PROC_IGNORE);
constexpr auto FOLD_OPTIONS =
    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD);

char32_t fold_ascii(unsigned char byte) {
    unsigned value = byte;
    return value - 'A' < 26u ? value + 32u : value;
}

// Letters that have no decomposition, under the base letter a reader looks for them at.
int base_letters(char32_t ch, char32_t* out) {
    const char* letters = nullptr;
    switch (ch) {
        case U'\u00F8':  // ø
            letters = "o";
            break;
        case U'\u00E6':  // æ
            letters = "ae";
            break;
        case U'\u0153':  // œ
            letters = "oe";
            break;
        case U'\u0142':  // ł
            letters = "l";
            break;
        case U'\u0111':  // đ
        case U'\u00F0':  // ð
            letters = "d";
            break;
        case U'\u00FE':  // þ
            letters = "th";
            break;
        case U'\u0131':  // dotless ı
            letters = "i";
            break;
        default:
            out[0] = ch;
            return 1;
    }
    int count = 0;
    for (; letters[count]; ++count)
        out[count] = static_cast<unsigned char>(letters[count]);
    return count;
}

// The sort key's units for one character: 0 to a few.
int sort_units(char32_t ch, char32_t* out) {
    // Hangul syllables stay whole: their jamo sort in the same order and take more room.
    if (ch >= 0xAC00 && ch <= 0xD7A3) {
        out[0] = ch;
        return 1;
    }
    utf8proc_int32_t units[MOST_UNITS];
    int boundary = 0;
    utf8proc_ssize_t count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(ch), units,
                                                     MOST_UNITS, SORT_OPTIONS, &boundary);
    if (count < 0 || count > MOST_UNITS) {
        out[0] = ch;
        return 1;
    }
    int written = 0;
    for (utf8proc_ssize_t i = 0; i < count && written + 2 <= MOST_UNITS; ++i)
        written += base_letters(static_cast<char32_t>(units[i]), out + written);
    return written;
}

// Reads a name's sort key one unit at a time; 0 at its end.
struct SortKeyReader {
    explicit SortKeyReader(const char* start) : at(start) {}
    const char* at;
    char32_t units[MOST_UNITS];
    int count = 0;
    int next = 0;
};

// The character at `at`, or BAD_BYTE_BASE + its byte; `used` bytes.
char32_t character_at(const char* at, size_t& used) {
    char32_t ch;
    used = decode_utf8_at(at, ch);
    if (is_bad_byte(ch, used)) return BAD_BYTE_BASE + static_cast<unsigned char>(*at);
    return ch;
}

char32_t next_unit(SortKeyReader& reader) {
    while (reader.next == reader.count) {
        auto lead = static_cast<unsigned char>(*reader.at);
        if (lead == 0) return 0;
        if (lead < 0x80) {
            ++reader.at;
            return fold_ascii(lead);
        }
        size_t used;
        char32_t ch = character_at(reader.at, used);
        reader.at += used;
        if (ch >= BAD_BYTE_BASE) return ch;
        reader.count = sort_units(ch, reader.units);
        reader.next = 0;
    }
    return reader.units[reader.next++];
}

int compare_units(char32_t a, char32_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// NFC with full case folding of valid UTF-8; a bad byte is kept as it is.
void append_folded(std::string& out, std::string_view text) {
    size_t start = 0;
    auto fold_run = [&](size_t end) {
        if (end == start) return;
        utf8proc_uint8_t* mapped = nullptr;
        utf8proc_ssize_t length =
            utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + start),
                         static_cast<utf8proc_ssize_t>(end - start), &mapped, FOLD_OPTIONS);
        if (length >= 0) {
            out.append(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
        } else {
            out.append(text.substr(start, end - start));
        }
        std::free(mapped);
    };
    for (size_t at = 0; at < text.size();) {
        char32_t ch;
        size_t used = decode_utf8(text, at, ch);
        if (is_bad_byte(ch, used)) {
            fold_run(at);
            out += text[at];
            start = at + 1;
        }
        at += used;
    }
    fold_run(text.size());
}

}  // namespace

int compare_sort_keys(const char* a, const char* b, size_t start) {
    // Plain ASCII on both sides is compared as it stands.
    size_t i = start;
    for (;; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80) break;
        char32_t fx = fold_ascii(x), fy = fold_ascii(y);
        if (fx != fy) return fx < fy ? -1 : 1;
        if (x == 0) return 0;
    }
    SortKeyReader left(a + i);
    SortKeyReader right(b + i);
    for (;;) {
        char32_t x = next_unit(left), y = next_unit(right);
        if (x != y) return compare_units(x, y);
        if (x == 0) return 0;
    }
}

int compare_fold_keys(const char* a, const char* b) {
    // Two ASCII bytes decide when neither is followed by a byte that could join it.
    for (size_t i = 0;; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80) break;
        char32_t fx = fold_ascii(x), fy = fold_ascii(y);
        if (fx == fy) {
            if (x == 0) return 0;
            continue;
        }
        if ((static_cast<unsigned char>(a[i + (x != 0)]) |
             static_cast<unsigned char>(b[i + (y != 0)])) < 0x80)
            return fx < fy ? -1 : 1;
        break;
    }
    std::string left = fold_key(a), right = fold_key(b);
    int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compare_names(const char* a, const char* b) {
    if (int order = compare_sort_keys(a, b)) return order;
    if (int order = compare_fold_keys(a, b)) return order;
    int order = std::strcmp(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

size_t sort_key_prefix(const char* name, unsigned char prefix[SORT_PREFIX_BYTES]) {
    size_t filled = 0;
    for (; filled < SORT_PREFIX_BYTES; ++filled) {
        auto byte = static_cast<unsigned char>(name[filled]);
        if (byte == 0 || byte >= 0x80) break;
        prefix[filled] = static_cast<unsigned char>(fold_ascii(byte));
    }
    const size_t own_bytes = filled;
    if (filled < SORT_PREFIX_BYTES && name[filled] != '\0') {
        SortKeyReader reader(name + filled);
        unsigned char encoded[4];
        while (filled < SORT_PREFIX_BYTES) {
            char32_t unit = next_unit(reader);
            if (unit == 0) break;
            int length = encode_utf8(unit, encoded);  // keeps the units' order
            for (int i = 0; i < length && filled < SORT_PREFIX_BYTES; ++i)
                prefix[filled++] = encoded[i];
        }
    }
    std::memset(prefix + filled, 0, SORT_PREFIX_BYTES - filled);
    return own_bytes;
}

std::u32string sort_key(std::string_view name) {
    std::string text(name);
    SortKeyReader reader(text.c_str());
    std::u32string key;
    while (char32_t unit = next_unit(reader))
        key += unit;
    return key;
}

std::string fold_key(std::string_view name) {
    std::string key;
    append_folded(key, name);
    return key;
}

char section_letter(const char* name) {
    SortKeyReader reader(name);
    char32_t first = next_unit(reader);
    if (first < 'a') return '0';
    if (first <= 'z') return static_cast<char>(first);
    return 0;
}
