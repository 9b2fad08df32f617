/*
 * Assembles whole keys from single byte values, and builds the values that stand for special keys.
 * Blocking and timed reads both draw on next_value, which serves `pending` first, then the key
 * script, then the terminal. keypress_from joins the values of one key, and read_keypress adds the
 * deadline and turns clicks into area keys. console_take_escape fills the same `pending` buffer
 * without waiting, so the keys it leaves there are read later in their order.
 */
#include "console/keys.h"

#include <algorithm>
#include <chrono>

#include "console/key_script.h"
#include "console/screen_flush.h"
#include "console/terminal.h"
#include "console/utf8.h"

namespace {

// Values decoded from the terminal that have not been read yet.
std::string pending;
// Index of the next unread value; those before it have been read but stay in the string until it
// is cleared or trimmed.
size_t pending_pos = 0;

bool value_buffered() {
    return pending_pos < pending.size() || key_script_waiting();
}

// Call only when value_buffered() is true: neither source checks for its end here.
int peek_buffered() {
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos]);
    return key_script_peek();
}

// The next value; with a `timeout_ms` of 0 or more, -1 when none came within it.
int next_value(int timeout_ms) {
    // The cast keeps bytes from 0x80 up positive, so none can be mistaken for the -1 of a timeout.
    if (pending_pos < pending.size()) return static_cast<unsigned char>(pending[pending_pos++]);
    pending.clear();
    pending_pos = 0;
    if (key_script_in_use()) {
        // A timed read reports an exhausted script as a timeout at once; only an untimed read goes
        // on to the underflow values.
        if (timeout_ms >= 0 && !key_script_waiting()) return -1;
        return key_script_next();
    }
    console_flush();
    if (timeout_ms < 0) {
        // A terminal read may add no values, so an untimed read repeats until one arrives.
        while (pending.empty())
            terminal_read_key(pending, -1);
    } else if (!terminal_read_key(pending, timeout_ms)) {
        return -1;
    }
    return static_cast<unsigned char>(pending[pending_pos++]);
}

// KEY_PREFIX_GREY (0xE0) also begins UTF-8 characters (Thai, Devanagari ...), whose second
// byte is 0xA0 to 0xBF; no grey key code lies there.
bool utf8_after_grey_prefix(int next) {
    // The grey codes run from 71 to 83 and 133 to 140 (0x8C), so E0 48 is the up key while E0 B8
    // begins a Thai character.
    return next >= 0xA0 && next <= 0xBF;
}

std::string prefixed_values(int prefix, int code) {
    return std::string{static_cast<char>(prefix), static_cast<char>(code)};
}

// The rest of the key that begins with `first`.
std::string keypress_from(int first) {
    std::string keypress(1, static_cast<char>(first));
    auto lead = static_cast<unsigned char>(first);
    bool utf8_lead =
        lead == KEY_PREFIX_GREY && value_buffered() && utf8_after_grey_prefix(peek_buffered());
    if (lead == KEY_PREFIX_FUNCTION || (lead == KEY_PREFIX_GREY && !utf8_lead)) {
        // These reads have no timeout: a caller's time limit covers only the first value of a key.
        keypress += static_cast<char>(console_getch());
        if (lead == KEY_PREFIX_FUNCTION && keypress[1] == static_cast<char>(SCAN_MOUSE_CLICK)) {
            keypress += static_cast<char>(console_getch());
            keypress += static_cast<char>(console_getch());
        }
        return keypress;
    }
    // The rest of a typed UTF-8 character is already waiting: the terminal sends it whole.
    int length = utf8_sequence_length(lead);
    // Stopping at the first byte that is no continuation byte leaves the following key unread when
    // a character is cut short.
    for (int i = 1; i < length && value_buffered() && (peek_buffered() & 0xC0) == 0x80; ++i)
        keypress += static_cast<char>(console_getch());
    return keypress;
}

bool is_click(const std::string& keypress) {
    return keypress.size() == 4 && keypress[0] == static_cast<char>(KEY_PREFIX_FUNCTION) &&
           keypress[1] == static_cast<char>(SCAN_MOUSE_CLICK);
}

// The right edge is exclusive: column 10 with width 3 covers 10 to 12. Where areas overlap, the
// first one wins.
const ClickArea* area_clicked(std::span<const ClickArea> areas, const std::string& click) {
    int column = static_cast<unsigned char>(click[2]);
    int row = static_cast<unsigned char>(click[3]);
    for (const ClickArea& area : areas)
        if (row == area.row && column >= area.column && column < area.column + area.width)
            return &area;
    return nullptr;
}

std::optional<std::string> read_keypress(int timeout_ms, std::span<const ClickArea> areas) {
    using clock = std::chrono::steady_clock;
    // Set once, so clicks that are passed over don't extend the wait.
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            // Clamped to 0 because next_value takes a negative timeout as "wait without limit".
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        int first = next_value(wait);
        if (first < 0) return std::nullopt;
        std::string keypress = keypress_from(first);
        if (!is_click(keypress)) return keypress;
        if (const ClickArea* area = area_clicked(areas, keypress))
            return std::string(area->keypress);
    }
}

}  // namespace

// Shift+F5 gives 84 + 5 - 1 = 88 after the function prefix; Ctrl+F12 gives 137 + 12 - 11 = 138
// after the grey one.
std::string function_key_values(int number, KeyModifier modifier) {
    if (number <= 10)
        return prefixed_values(KEY_PREFIX_FUNCTION, SCAN_F1_BY_MODIFIER[modifier] + number - 1);
    return grey_key_values(SCAN_F11_BY_MODIFIER[modifier] + number - 11);
}

std::string grey_key_values(int code) {
    return prefixed_values(KEY_PREFIX_GREY, code);
}

// A letter's code is its row's first code plus its place in the row: Alt+D is 30 + 2 = 32.
std::string alt_key_values(unsigned char ch) {
    static constexpr const char* rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int first[3] = {SCAN_ALT_Q, SCAN_ALT_A, SCAN_ALT_Z};
    auto values = [](int scan) { return prefixed_values(KEY_PREFIX_FUNCTION, scan); };
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<unsigned char>(ch - 'A' + 'a');
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == ch) return values(first[r] + i);
    if (ch >= '1' && ch <= '9') return values(SCAN_ALT_1 + (ch - '1'));
    if (ch == '0') return values(SCAN_ALT_0);
    return {};
}

// Clamping makes each position fit one byte: column 300 becomes 255, and 0 becomes 1.
std::string mouse_click_values(long column, long row) {
    auto position = [](long value) {
        return static_cast<char>(std::clamp<long>(value, 1, MOUSE_POSITION_LIMIT));
    };
    return std::string{static_cast<char>(KEY_PREFIX_FUNCTION), static_cast<char>(SCAN_MOUSE_CLICK),
                       position(column), position(row)};
}

bool console_take_escape() {
    if (key_script_in_use()) return false;
    if (pending_pos > 0) {
        // Dropping the values already read makes the scan below start at the next unread one.
        pending.erase(0, pending_pos);
        pending_pos = 0;
    }
    terminal_read_waiting_keys(pending);
    for (size_t at = 0; at < pending.size(); ++at) {
        auto value = static_cast<unsigned char>(pending[at]);
        auto next = at + 1 < pending.size() ? static_cast<unsigned char>(pending[at + 1]) : 0;
        bool utf8_lead = value == KEY_PREFIX_GREY && utf8_after_grey_prefix(next);
        if (value == KEY_PREFIX_FUNCTION && next == SCAN_MOUSE_CLICK) {
            // With the loop's own step this passes all four values, so a click in column 27 is not
            // taken for ESC.
            at += 3;  // a click: its column and row are no keys of their own
        } else if (value == KEY_PREFIX_FUNCTION || (value == KEY_PREFIX_GREY && !utf8_lead)) {
            ++at;  // a prefix and its code
        } else if (value == KEY_ESC_VALUE) {
            // Only the first ESC goes; a second one stays for the next read.
            pending.erase(at, 1);
            return true;
        }
    }
    return false;
}

int console_getch() {
    return next_value(-1);
}

std::string console_read_keypress(std::span<const ClickArea> areas) {
    // An untimed read_keypress always returns a key, so the dereference needs no check.
    return *read_keypress(-1, areas);
}

std::optional<std::string> console_read_keypress_within(int timeout_ms,
                                                        std::span<const ClickArea> areas) {
    return read_keypress(timeout_ms, areas);
}

bool is_prefixed_key(std::string_view keypress) {
    // The length test keeps out clicks, which have four values, and three-byte characters that
    // begin with 0xE0.
    if (keypress.size() != 2) return false;
    auto lead = static_cast<unsigned char>(keypress[0]);
    return lead == KEY_PREFIX_FUNCTION || lead == KEY_PREFIX_GREY;
}

// `keypress` must not be empty. A longer key counts only when one decoded character spans all of
// it.
bool is_printable_key(std::string_view keypress) {
    auto lead = static_cast<unsigned char>(keypress[0]);
    if (keypress.size() == 1) return lead >= 0x20 && lead < 0x7F;
    if (is_prefixed_key(keypress)) return false;
    char32_t ch;
    return decode_utf8(keypress, 0, ch) == keypress.size();
}
