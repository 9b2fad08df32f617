// How names compare as people read them, by utf8proc. A name's sort key is its text with
// letter case folded, accents and other marks dropped and default-ignorable characters (a
// zero-width joiner) left out; a letter without a decomposition goes to the base letter a
// reader looks under (Ø O, Æ AE, Œ OE, Ł L, Đ and Ð D, Þ TH, dotless ı I; ß folds to SS).
// Its fold key is its text in NFC with full case folding. A byte that is not valid UTF-8 is
// kept as itself in both and sorts after every character. Pure ASCII goes a fast path on
// which both keys are the text with 'A'-'Z' taken as 'a'-'z'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t SORT_PREFIX_BYTES = 16;

// Negative, 0 or positive as the sort keys of two NUL-terminated names order them. `start`:
// the first bytes of both that are known to be ASCII and equal once folded, where the
// comparison may begin.
int compare_sort_keys(const char* a, const char* b, size_t start = 0);
// The same for the fold keys: 0 exactly when the names are one name as people read it.
int compare_fold_keys(const char* a, const char* b);
// The order of names: sort keys, then fold keys, then bytes, so it is total.
int compare_names(const char* a, const char* b);

// The first SORT_PREFIX_BYTES bytes of a name's sort key in an order-keeping encoding (UTF-8,
// a bad byte past U+10FFFF), the rest 0: prefixes order as the keys they start. Returns how
// many of them are the name's own first bytes, ASCII with 'A'-'Z' folded.
size_t sort_key_prefix(const char* name, unsigned char prefix[SORT_PREFIX_BYTES]);
// The keys as text, for tests.
std::u32string sort_key(std::string_view name);
std::string fold_key(std::string_view name);
// The section of the HTML page that lists a name: 'a' to 'z' by the first letter of its sort
// key, '0' when the key sorts before "a" (digits, punctuation, an empty name), 0 otherwise
// (every other script).
char section_letter(const char* name);
