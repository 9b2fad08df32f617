// Key input in the console key protocol: one byte value per call. A function key arrives as
// KEY_PREFIX_FUNCTION and its scan code, a grey cursor key as KEY_PREFIX_GREY and its code, a
// typed UTF-8 character as its bytes in turn. The values come from the terminal backend or,
// in tests, from a key script (console/key_script.h). Every value of the protocol is named
// here, once.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int KEY_ENTER_VALUE = 13;
inline constexpr int KEY_ESC_VALUE = 27;
inline constexpr int KEY_BACKSPACE_VALUE = 8;
inline constexpr int KEY_PREFIX_FUNCTION = 0;
inline constexpr int KEY_PREFIX_GREY = 0xE0;
// The same keys as read whole.
inline constexpr std::string_view ENTER_KEY = "\r";
inline constexpr std::string_view ESC_KEY = "\x1b";

// The PC keyboard's modifiers, in the order its scan code groups come.
enum KeyModifier : int { MOD_NONE = 0, MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 3 };

// F1..F10 are KEY_PREFIX_FUNCTION and a code counted from these (F1 first), per modifier;
// F11 and F12 are KEY_PREFIX_GREY and a code counted from the F11 ones.
inline constexpr int SCAN_F1_BY_MODIFIER[4] = {59, 84, 94, 104};
inline constexpr int SCAN_F11_BY_MODIFIER[4] = {133, 135, 137, 139};
inline constexpr int SCAN_F1 = SCAN_F1_BY_MODIFIER[MOD_NONE];

// The grey cursor and editing keys.
inline constexpr int SCAN_HOME = 71;
inline constexpr int SCAN_UP = 72;
inline constexpr int SCAN_PAGE_UP = 73;
inline constexpr int SCAN_LEFT = 75;
inline constexpr int SCAN_RIGHT = 77;
inline constexpr int SCAN_END = 79;
inline constexpr int SCAN_DOWN = 80;
inline constexpr int SCAN_PAGE_DOWN = 81;
inline constexpr int SCAN_INSERT = 82;
inline constexpr int SCAN_DELETE = 83;

// Shift+TAB: KEY_PREFIX_FUNCTION and the PC keyboard's code for it.
inline constexpr int SCAN_SHIFT_TAB = 15;
inline constexpr std::string_view SHIFT_TAB_KEY{"\0\x0F", 2};

// Alt with a letter or digit: the first key of each keyboard row ("qwertyuiop", "asdfghjkl",
// "zxcvbnm", then "1" to "9" and "0").
inline constexpr int SCAN_ALT_Q = 16;
inline constexpr int SCAN_ALT_A = 30;
inline constexpr int SCAN_ALT_Z = 44;
inline constexpr int SCAN_ALT_1 = 120;
inline constexpr int SCAN_ALT_0 = 129;

// A left click: KEY_PREFIX_FUNCTION, this code, then the column and the row (1-based, 255 for
// any beyond). Other mouse events give no values.
inline constexpr int SCAN_MOUSE_CLICK = 0xF0;
inline constexpr int MOUSE_POSITION_LIMIT = 255;

// The values of F1..F12 (`number`) with a modifier, and of a grey key.
std::string function_key_values(int number, KeyModifier modifier = MOD_NONE);
std::string grey_key_values(int code);
std::string mouse_click_values(long column, long row);
// The values of Alt with `ch` (a letter of either case or a digit): KEY_PREFIX_FUNCTION and
// the key's scan code; empty for any other character, which has no code of its own.
std::string alt_key_values(unsigned char ch);

// Reads one value without echo; draws the screen first when the read would wait.
int console_getch();

// For long work that ESC may stop (a folder scan): takes in the keys typed so far without
// waiting and, when ESC is among them, takes that ESC out and returns true. The other keys
// stay for the next reads. Scripted keys are never taken here.
bool console_take_escape();

// A place on the screen that a left click turns into a key: `width` cells from (column, row).
struct ClickArea {
    int column;
    int row;
    int width;
    std::string_view keypress;  // what a click there reads as
};

// Reads one whole key: a prefix and its code, a whole UTF-8 character, or a single byte. A
// left click inside one of `areas` reads as that area's key; every other click is passed over.
std::string console_read_keypress(std::span<const ClickArea> areas = {});
// The same, for a key that must come within `timeout_ms` (ESC and a digit at the main
// screen); nothing when none came. A key script counts as typed at once.
std::optional<std::string> console_read_keypress_within(int timeout_ms,
                                                        std::span<const ClickArea> areas = {});
// True when the key read whole is a prefixed key (function key, cursor key and the like).
bool is_prefixed_key(std::string_view keypress);
// True when the key read whole is a character the console shows: printable ASCII or one
// whole valid UTF-8 character.
bool is_printable_key(std::string_view keypress);
