// Copying a list's texts into an output buffer sixteen bytes at a time, learning on the way
// whether a text holds a byte that needs care. The writers copy every text of a list of a
// million tracks, nearly all short and plain, so this is where their time goes. No byte
// outside the text is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/utf8.h"

enum class TextCare {
    NONE,     // the bytes as they are
    CONTROL,  // a control byte (0x01-0x1F, 0x7F): it cannot stand in a row of a report
    MARKUP,   // "&", "<", ">" or '"', which a web page must escape
    PAGE,     // what a web page cannot take as it is: markup, a control byte, or a byte from
              // 0x80 that is not part of a valid two-byte UTF-8 character (accented Latin
              // letters pass in texts of up to 32 bytes; anything else is looked at byte by
              // byte)
};

// What copy_text found, as bits.
inline constexpr int CARE_FOUND = 1;   // a byte of the kind asked for
inline constexpr int ABOVE_ASCII = 2;  // a byte of 0x80 or above (TextCare::CONTROL only)

// Bit i of each mask stands for byte i of a text of `length` bytes: `highs` every byte from
// 0x80, `leads` those from 0xC2 to 0xDF, `follows` those from 0x80 to 0xBF. True when those
// bytes are whole two-byte characters: each lead followed by one continuation byte.
inline bool two_byte_characters_only(uint64_t highs, uint64_t leads, uint64_t follows) {
    return (highs & ~(leads | follows)) == 0 && follows == leads << 1;
}

#if defined(__SSE2__)

// Control bytes (0x01-0x1F, 0x7F) of the block; a NUL is none.
inline __m128i control_bytes(__m128i block) {
    // Signed: above 0 and below 0x20 leaves out 0 and the bytes from 0x80.
    return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(block, _mm_setzero_si128()),
                                      _mm_cmplt_epi8(block, _mm_set1_epi8(0x20))),
                        _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
}

inline __m128i markup_bytes(__m128i block) {
    // '<' 0x3C and '>' 0x3E differ only in bit 1, '"' 0x22 and '&' 0x26 only in bit 2.
    __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
    __m128i others = _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26));
    return _mm_or_si128(angles, others);
}

// Each byte of the block that needs care has its high bit set in the result. For PAGE a
// quick superset: every byte below 0x20 by signed comparison, which takes in the bytes from
// 0x80 too, so one test clears a plain line; markup_found then looks closer. The blocks hold
// no NUL.
template <TextCare care>
inline __m128i bytes_needing_care(__m128i block) {
    if constexpr (care == TextCare::CONTROL) {
        return control_bytes(block);
    } else if constexpr (care == TextCare::MARKUP) {
        return markup_bytes(block);
    } else {
        __m128i low = _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
        return _mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F))),
                            markup_bytes(block));
    }
}

inline int care_found(__m128i marks, __m128i highs) {
    return (_mm_movemask_epi8(marks) != 0 ? CARE_FOUND : 0) |
           (_mm_movemask_epi8(highs) != 0 ? ABOVE_ASCII : 0);
}

// The masks of two_byte_characters_only for one block, bit i for lane i.
struct ByteMasks {
    uint64_t highs, leads, follows;
};

inline ByteMasks byte_masks(__m128i block) {
    // Signed: 0xC2-0xDF are -62 to -33, 0x80-0xBF are -128 to -65.
    __m128i leads = _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(-63)),
                                  _mm_cmplt_epi8(block, _mm_set1_epi8(-32)));
    __m128i follows = _mm_cmplt_epi8(block, _mm_set1_epi8(-64));
    return {static_cast<uint64_t>(_mm_movemask_epi8(block)),
            static_cast<uint64_t>(_mm_movemask_epi8(leads)),
            static_cast<uint64_t>(_mm_movemask_epi8(follows))};
}

// For TextCare::PAGE, once the quick test found something in a text whose bytes all lie in
// `head` and `tail`: CARE_FOUND for a control or markup byte, or a byte from 0x80 that is not
// part of a two-byte character. `place(head_lanes, tail_lanes)` turns a mask of each block's
// lanes into one mask of the text's bytes.
template <typename Place>
inline int markup_found(__m128i head, __m128i tail, Place place) {
    __m128i care = _mm_or_si128(_mm_or_si128(control_bytes(head), markup_bytes(head)),
                                _mm_or_si128(control_bytes(tail), markup_bytes(tail)));
    if (_mm_movemask_epi8(care) != 0) return CARE_FOUND;
    ByteMasks first = byte_masks(head), last = byte_masks(tail);
    bool whole =
        two_byte_characters_only(place(first.highs, last.highs), place(first.leads, last.leads),
                                 place(first.follows, last.follows));
    return whole ? 0 : CARE_FOUND;
}

// Copies `length` bytes from `from` to `to`; returns what it found, as CARE_FOUND and
// ABOVE_ASCII bits (always 0 for TextCare::NONE).
template <TextCare care>
[[gnu::always_inline]] inline int copy_text(char* to, const char* from, size_t length) {
    __m128i block;
    if (length >= 16) {
        // Sixteen bytes at a time, the last sixteen overlapping the ones before.
        block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        [[maybe_unused]] const __m128i first = block;
        __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + length - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block);
        if constexpr (care == TextCare::NONE) {
            for (size_t at = 16; at + 16 < length; at += 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length - 16), last);
            return 0;
        } else {
            __m128i marks = bytes_needing_care<care>(block);
            __m128i highs = block;
            for (size_t at = 16; at + 16 < length; at += 16) {
                block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), block);
                marks = _mm_or_si128(marks, bytes_needing_care<care>(block));
                highs = _mm_or_si128(highs, block);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length - 16), last);
            marks = _mm_or_si128(marks, bytes_needing_care<care>(last));
            highs = _mm_or_si128(highs, last);
            if constexpr (care == TextCare::MARKUP) {
                return _mm_movemask_epi8(marks) != 0 ? CARE_FOUND : 0;
            } else if constexpr (care == TextCare::PAGE) {
                if (_mm_movemask_epi8(marks) == 0) return 0;
                // Up to 32 bytes the first and the last block cover every byte.
                if (length > 32) return CARE_FOUND;
                return markup_found(first, last, [length](uint64_t a, uint64_t b) {
                    return a | b << (length - 16);
                });
            } else {
                return care_found(marks, highs);
            }
        }
    }
    // A short text as two pieces that may overlap, repeated to fill the block.
    if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
        block = _mm_set_epi64x(static_cast<long long>(tail), static_cast<long long>(head));
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
        block = _mm_set_epi32(static_cast<int>(tail), static_cast<int>(head),
                              static_cast<int>(tail), static_cast<int>(head));
    } else if (length > 0) {
        unsigned char first = static_cast<unsigned char>(from[0]);
        unsigned char middle = static_cast<unsigned char>(from[length / 2]);
        unsigned char last = static_cast<unsigned char>(from[length - 1]);
        to[0] = static_cast<char>(first);
        to[length / 2] = static_cast<char>(middle);
        to[length - 1] = static_cast<char>(last);
        block = _mm_set1_epi32(
            static_cast<int>(first | middle << 8 | last << 16 | static_cast<unsigned>(last) << 24));
    } else {
        return 0;
    }
    if constexpr (care == TextCare::NONE) {
        return 0;
    } else if constexpr (care == TextCare::MARKUP) {
        return _mm_movemask_epi8(bytes_needing_care<care>(block)) != 0 ? CARE_FOUND : 0;
    } else if constexpr (care == TextCare::PAGE) {
        if (_mm_movemask_epi8(bytes_needing_care<care>(block)) == 0) return 0;
        // The lanes as the pieces above filled them: the head's, then the tail's, which end
        // at the text's last byte.
        return markup_found(block, block, [length](uint64_t lanes, uint64_t) -> uint64_t {
            if (length >= 8) return (lanes & 0xFF) | (lanes >> 8) << (length - 8);
            if (length >= 4) return (lanes & 0xF) | ((lanes >> 4) & 0xF) << (length - 4);
            return (lanes & 1) | ((lanes >> 1) & 1) << (length / 2) |
                   ((lanes >> 2) & 1) << (length - 1);
        });
    } else {
        return care_found(bytes_needing_care<care>(block), block);
    }
}

#else

template <TextCare care>
[[gnu::always_inline]] inline int copy_text(char* to, const char* from, size_t length) {
    if (length > 0) std::memcpy(to, from, length);
    if constexpr (care == TextCare::NONE) return 0;
    int found = 0;
    for (size_t at = 0; at < length; ++at) {
        auto byte = static_cast<unsigned char>(from[at]);
        bool markup = byte == '&' || byte == '<' || byte == '>' || byte == '"';
        bool control = is_control_byte(byte);
        if constexpr (care == TextCare::MARKUP) {
            if (markup) found = CARE_FOUND;
        } else if constexpr (care == TextCare::CONTROL) {
            if (control) found |= CARE_FOUND;
            if (byte >= 0x80) found |= ABOVE_ASCII;
        } else if (markup || control || byte >= 0x80) {
            found = CARE_FOUND;  // looked at byte by byte
        }
    }
    return found;
}

#endif
