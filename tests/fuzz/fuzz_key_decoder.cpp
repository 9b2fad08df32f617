// The key decoder on arbitrary terminal bytes: every call makes progress, never reads past
// what it was given, gives only whole protocol values, and decides a key the same way
// whether its bytes come at once or in pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "checks.h"
#include "console/key_decoder.h"
#include "console/keys.h"
#include "console/utf8.h"

namespace {

// The values a decoded key may give: a prefix and its code, a click with its position, one
// byte below 0x80, or one whole UTF-8 character; never a lone prefix or a piece of a
// character. 0xE0 also begins the characters U+0800..U+0FFF, whose second byte (0xA0..0xBF)
// is therefore never a key code.
void check_values(const std::string& values) {
    if (values.empty()) return;
    auto lead = static_cast<unsigned char>(values[0]);
    if (lead == KEY_PREFIX_FUNCTION && values.size() == 4) {
        if (static_cast<unsigned char>(values[1]) != SCAN_MOUSE_CLICK)
            fuzz_fault("four values that are not a click");
        if (values[2] == 0 || values[3] == 0) fuzz_fault("a click at position 0");
        return;
    }
    if (lead == KEY_PREFIX_FUNCTION || (lead == KEY_PREFIX_GREY && values.size() == 2)) {
        if (values.size() != 2) fuzz_fault("a prefix without exactly one code");
        auto code = static_cast<unsigned char>(values[1]);
        if (lead == KEY_PREFIX_GREY && code >= 0xA0 && code <= 0xBF)
            fuzz_fault("a key code that reads as the start of a UTF-8 character");
        return;
    }
    if (lead < 0x80) {
        if (values.size() != 1) fuzz_fault("more than one value for a plain key");
        return;
    }
    char32_t ch;
    if (decode_utf8(values, 0, ch) != values.size() || values.size() < 2)
        fuzz_fault("values that are not one whole UTF-8 character");
}

DecodeResult decode_checked(const std::vector<KeySequence>& table, std::string_view bytes,
                            bool final) {
    // A copy of exactly the given bytes, so a read past them is caught by AddressSanitizer.
    std::vector<char> exact(bytes.begin(), bytes.end());
    DecodeResult result = decode_key(table, std::string_view(exact.data(), exact.size()), final);
    if (result.status == DECODE_NEED_MORE) {
        if (final) fuzz_fault("a final decode asked for more bytes");
        if (result.used != 0) fuzz_fault("used bytes while asking for more");
        return result;
    }
    if (result.used < 1 || result.used > bytes.size()) fuzz_fault("no progress or past the end");
    check_values(result.values);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<KeySequence>& builtin = builtin_key_sequences();
    std::vector<KeySequence> table;
    const std::vector<KeySequence>* in_use = &builtin;
    FuzzReader input{data, size};
    uint8_t mode = input.byte();
    size_t piece = 1 + input.byte() % 8;
    if (mode & 1) {
        // A terminal's own entry (from terminfo) beside the built-in forms.
        table = builtin;
        static const std::string values[] = {
            function_key_values(1), grey_key_values(SCAN_UP),
            std::string{static_cast<char>(KEY_PREFIX_FUNCTION),
                        static_cast<char>(SCAN_F11_BY_MODIFIER[MOD_NONE] + 1)}};
        add_key_sequence(table, std::string(input.until(std::string_view("\n", 1))),
                         values[mode % 3]);
        in_use = &table;
    }
    if (mode & 2) {
        // A terminal whose entry names the old mouse form.
        if (in_use != &table) table = builtin;
        add_key_sequence(table, "\x1b[M", {}, FORM_MOUSE_X10);
        in_use = &table;
    }
    std::string_view bytes = input.rest();
    size_t pos = 0;
    while (pos < bytes.size()) {
        std::string_view tail = bytes.substr(pos);
        DecodeResult whole = decode_checked(*in_use, tail, false);
        if (whole.status == DECODE_NEED_MORE) whole = decode_checked(*in_use, tail, true);
        // The same key must come out when only its first bytes have arrived so far, unless
        // the decoder waits for more.
        if (piece < tail.size()) {
            DecodeResult early = decode_checked(*in_use, tail.substr(0, piece), false);
            if (early.status == DECODE_COMPLETE &&
                (early.used != whole.used || early.values != whole.values))
                fuzz_fault("a key decoded differently when its bytes came in pieces");
        }
        decode_checked(*in_use, tail, true);
        pos += whole.used;
    }
    return 0;
}
