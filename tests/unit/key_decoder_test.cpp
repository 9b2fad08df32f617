// Every form a terminal sends a key in must reach the program as the PC console's values.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/terminal.h"

namespace {

std::string fn(int scan) {
    return std::string{static_cast<char>(KEY_PREFIX_FUNCTION), static_cast<char>(scan)};
}
std::string grey(int code) {
    return std::string{static_cast<char>(KEY_PREFIX_GREY), static_cast<char>(code)};
}
// F1..F12 with a modifier.
std::string F(int number, KeyModifier modifier = MOD_NONE) {
    if (number <= 10) return fn(SCAN_F1_BY_MODIFIER[modifier] + number - 1);
    return grey(SCAN_F11_BY_MODIFIER[modifier] + number - 11);
}
const std::string NOTHING;

// Shows protocol values readably in failure messages: "0,59", "E0,72", "a", "C3,A9".
std::string shown(const std::string& values) {
    std::string out;
    for (unsigned char byte : values) {
        if (!out.empty()) out += ',';
        char text[8];
        if (values.size() == 1 && byte >= 0x21 && byte < 0x7F) {
            std::snprintf(text, sizeof text, "%c", byte);
        } else {
            std::snprintf(text, sizeof text, byte >= 0x80 ? "%02X" : "%d", byte);
        }
        out += text;
    }
    return "[" + out + "]";
}

struct KeyCase {
    const char* key;
    std::string bytes;
    std::string values;
};

const std::vector<KeyCase> KEY_FORMS = {
    // F1-F12 as xterm sends them.
    {"F1 xterm", "\x1bOP", F(1)},
    {"F2 xterm", "\x1bOQ", F(2)},
    {"F3 xterm", "\x1bOR", F(3)},
    {"F4 xterm", "\x1bOS", F(4)},
    {"F5", "\x1b[15~", F(5)},
    {"F6", "\x1b[17~", F(6)},
    {"F7", "\x1b[18~", F(7)},
    {"F8", "\x1b[19~", F(8)},
    {"F9", "\x1b[20~", F(9)},
    {"F10", "\x1b[21~", F(10)},
    {"F11", "\x1b[23~", F(11)},
    {"F12", "\x1b[24~", F(12)},
    // VT220, PuTTY and rxvt.
    {"F1 vt220", "\x1b[11~", F(1)},
    {"F2 vt220", "\x1b[12~", F(2)},
    {"F3 vt220", "\x1b[13~", F(3)},
    {"F4 vt220", "\x1b[14~", F(4)},
    // The Linux console.
    {"F1 linux", "\x1b[[A", F(1)},
    {"F2 linux", "\x1b[[B", F(2)},
    {"F3 linux", "\x1b[[C", F(3)},
    {"F4 linux", "\x1b[[D", F(4)},
    {"F5 linux", "\x1b[[E", F(5)},
    // xterm's modifier forms: ;2 Shift, ;5 Ctrl, ;3 Alt.
    {"Shift+F1", "\x1b[1;2P", F(1, MOD_SHIFT)},
    {"Ctrl+F1", "\x1b[1;5P", F(1, MOD_CTRL)},
    {"Alt+F1", "\x1b[1;3P", F(1, MOD_ALT)},
    {"Shift+F4", "\x1b[1;2S", F(4, MOD_SHIFT)},
    {"Shift+F1 old xterm", "\x1bO2P", F(1, MOD_SHIFT)},
    {"Shift+F5", "\x1b[15;2~", F(5, MOD_SHIFT)},
    {"Ctrl+F8", "\x1b[19;5~", F(8, MOD_CTRL)},
    {"Alt+F8", "\x1b[19;3~", F(8, MOD_ALT)},
    {"Ctrl+F10", "\x1b[21;5~", F(10, MOD_CTRL)},
    {"Shift+F2 vt220", "\x1b[12;2~", F(2, MOD_SHIFT)},
    {"Shift+F11", "\x1b[23;2~", F(11, MOD_SHIFT)},
    {"Ctrl+F12", "\x1b[24;5~", F(12, MOD_CTRL)},
    {"Alt+F12", "\x1b[24;3~", F(12, MOD_ALT)},
    // Shift+F3 to Shift+F10 on the Linux console and rxvt (the VT220's F13 to F20).
    {"Shift+F3 linux", "\x1b[25~", F(3, MOD_SHIFT)},
    {"Shift+F10 linux", "\x1b[34~", F(10, MOD_SHIFT)},
    // Cursor keys in normal and application mode, with a modifier, and the editing keys.
    {"Up", "\x1b[A", grey(SCAN_UP)},
    {"Down", "\x1b[B", grey(SCAN_DOWN)},
    {"Right", "\x1b[C", grey(SCAN_RIGHT)},
    {"Left", "\x1b[D", grey(SCAN_LEFT)},
    {"Up application", "\x1bOA", grey(SCAN_UP)},
    {"Down application", "\x1bOB", grey(SCAN_DOWN)},
    {"Right application", "\x1bOC", grey(SCAN_RIGHT)},
    {"Left application", "\x1bOD", grey(SCAN_LEFT)},
    {"Ctrl+Up", "\x1b[1;5A", grey(SCAN_UP)},
    {"Home", "\x1b[H", grey(SCAN_HOME)},
    {"Home application", "\x1bOH", grey(SCAN_HOME)},
    {"Home vt220", "\x1b[1~", grey(SCAN_HOME)},
    {"Home rxvt", "\x1b[7~", grey(SCAN_HOME)},
    {"End", "\x1b[F", grey(SCAN_END)},
    {"End application", "\x1bOF", grey(SCAN_END)},
    {"End vt220", "\x1b[4~", grey(SCAN_END)},
    {"End rxvt", "\x1b[8~", grey(SCAN_END)},
    {"Insert", "\x1b[2~", grey(SCAN_INSERT)},
    {"Delete", "\x1b[3~", grey(SCAN_DELETE)},
    {"Shift+Delete", "\x1b[3;2~", grey(SCAN_DELETE)},
    {"PgUp", "\x1b[5~", grey(SCAN_PAGE_UP)},
    {"PgDn", "\x1b[6~", grey(SCAN_PAGE_DOWN)},
    // Shift+TAB: 0 and 15, as the PC keyboard gives it.
    {"Shift+TAB", "\x1b[Z", fn(SCAN_SHIFT_TAB)},
    {"Shift+TAB with xterm's Shift parameter", "\x1b[1;2Z", fn(SCAN_SHIFT_TAB)},
    {"Shift+TAB on the Linux console", "\x1b\t", fn(SCAN_SHIFT_TAB)},
    // Alt with a letter or digit: 0 and the key's PC scan code.
    {"Alt+A",
     "\x1b"
     "a",
     fn(SCAN_ALT_A)},
    {"Alt+Shift+A",
     "\x1b"
     "A",
     fn(SCAN_ALT_A)},
    {"Alt+Q", "\x1bq", fn(SCAN_ALT_Q)},
    {"Alt+M", "\x1bm", fn(SCAN_ALT_Z + 6)},
    {"Alt+1",
     "\x1b"
     "1",
     fn(SCAN_ALT_1)},
    {"Alt+0",
     "\x1b"
     "0",
     fn(SCAN_ALT_0)},
    {"Alt+; has no code", "\x1b;", NOTHING},
    // Single bytes.
    {"Backspace DEL", "\x7f", "\b"},
    {"Backspace ^H", "\b", "\b"},
    {"ENTER", "\r", "\r"},
    {"Tab", "\t", "\t"},
    {"letter", "a", "a"},
    {"blank", " ", " "},
    {"Ctrl+Space types nothing", std::string(1, '\0'), NOTHING},
    {"stray continuation byte", "\x80", NOTHING},
    {"byte never in UTF-8", "\xff", NOTHING},
    // A UTF-8 character comes whole, whatever its length and lead byte.
    {"e acute", "\xc3\xa9", "\xc3\xa9"},
    {"euro sign", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"Thai ko kai", "\xe0\xb8\x81", "\xe0\xb8\x81"},
    {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    // Sequences the program has no key for are swallowed: they type nothing.
    {"unknown CSI", "\x1b[99~", NOTHING},
    {"Ctrl+Shift+F1", "\x1b[1;6P", NOTHING},
    {"terminal's answer to a query", "\x1b[?1;2c", NOTHING},
    {"unknown SS3", "\x1bOx", NOTHING},
    {"unknown Linux console form", "\x1b[[Z", NOTHING},
};

}  // namespace

TEST(KeyDecoder, EveryFormOfEveryKeyGivesItsValues) {
    const auto& table = builtin_key_sequences();
    for (const KeyCase& c : KEY_FORMS) {
        SCOPED_TRACE(c.key);
        DecodeResult alone = decode_key(table, c.bytes, false);
        EXPECT_EQ(alone.status, DECODE_COMPLETE);
        EXPECT_EQ(alone.used, c.bytes.size());
        EXPECT_EQ(shown(alone.values), shown(c.values));
        // The next key's bytes right behind it are left for the next call.
        DecodeResult followed = decode_key(table, c.bytes + "x", false);
        EXPECT_EQ(followed.used, c.bytes.size());
        EXPECT_EQ(shown(followed.values), shown(c.values));
    }
}

TEST(KeyDecoder, EscAloneIsTheEscKeyOnlyWhenNoMoreBytesFollow) {
    const auto& table = builtin_key_sequences();
    EXPECT_EQ(decode_key(table, "\x1b", false).status, DECODE_NEED_MORE);
    DecodeResult esc = decode_key(table, "\x1b", true);
    EXPECT_EQ(esc.status, DECODE_COMPLETE);
    EXPECT_EQ(esc.used, 1u);
    EXPECT_EQ(shown(esc.values), shown("\x1b"));
    // Two ESCs typed quickly are two ESC keys.
    DecodeResult first = decode_key(table, "\x1b\x1b", false);
    EXPECT_EQ(first.used, 1u);
    EXPECT_EQ(shown(first.values), shown("\x1b"));
}

TEST(KeyDecoder, AnUnfinishedSequenceWaitsAndIsDroppedWhenNothingFollows) {
    const auto& table = builtin_key_sequences();
    for (std::string partial : {"\x1b[", "\x1b[1", "\x1b[15", "\x1b[1;", "\x1b[1;2", "\x1b[[",
                                "\xc3", "\xe2\x82", "\xf0\x9f\x98"}) {
        SCOPED_TRACE(shown(partial));
        EXPECT_EQ(decode_key(table, partial, false).status, DECODE_NEED_MORE);
        DecodeResult dropped = decode_key(table, partial, true);
        EXPECT_EQ(dropped.status, DECODE_COMPLETE);
        EXPECT_GE(dropped.used, 1u);
        EXPECT_EQ(dropped.values, NOTHING);
    }
    // ESC O waits for an SS3 key; alone, it was Alt+Shift+O.
    EXPECT_EQ(decode_key(table, "\x1bO", false).status, DECODE_NEED_MORE);
    EXPECT_EQ(shown(decode_key(table, "\x1bO", true).values), shown(fn(SCAN_ALT_Q + 8)));
    // The rest of F5 arriving later completes it.
    EXPECT_EQ(shown(decode_key(table, "\x1b[15~", false).values), shown(F(5)));
}

TEST(KeyDecoder, ALeadByteFollowedByNoContinuationTypesNothing) {
    const auto& table = builtin_key_sequences();
    DecodeResult broken = decode_key(table, "\xc3x", false);
    EXPECT_EQ(broken.used, 1u);
    EXPECT_EQ(broken.values, NOTHING);
}

namespace {

struct TerminfoCase {
    const char* capability;
    std::string values;
};

const std::vector<TerminfoCase> PLAIN_KEYS = {
    {"kf1", F(1)},
    {"kf2", F(2)},
    {"kf3", F(3)},
    {"kf4", F(4)},
    {"kf5", F(5)},
    {"kf6", F(6)},
    {"kf7", F(7)},
    {"kf8", F(8)},
    {"kf9", F(9)},
    {"kf10", F(10)},
    {"kf11", F(11)},
    {"kf12", F(12)},
    {"kcuu1", grey(SCAN_UP)},
    {"kcud1", grey(SCAN_DOWN)},
    {"kcub1", grey(SCAN_LEFT)},
    {"kcuf1", grey(SCAN_RIGHT)},
    {"khome", grey(SCAN_HOME)},
    {"kend", grey(SCAN_END)},
    {"kich1", grey(SCAN_INSERT)},
    {"kdch1", grey(SCAN_DELETE)},
    {"kpp", grey(SCAN_PAGE_UP)},
    {"knp", grey(SCAN_PAGE_DOWN)},
    {"kbs", "\b"},
    {"kcbt", fn(SCAN_SHIFT_TAB)},
};

// xterm and tmux number Shift+F1..F12 kf13..kf24, Ctrl kf25..kf36, Alt kf49..kf60.
const std::vector<TerminfoCase> XTERM_MODIFIED_KEYS = {
    {"kf13", F(1, MOD_SHIFT)},  {"kf20", F(8, MOD_SHIFT)}, {"kf22", F(10, MOD_SHIFT)},
    {"kf23", F(11, MOD_SHIFT)}, {"kf25", F(1, MOD_CTRL)},  {"kf34", F(10, MOD_CTRL)},
    {"kf36", F(12, MOD_CTRL)},  {"kf49", F(1, MOD_ALT)},   {"kf58", F(10, MOD_ALT)},
    {"kf60", F(12, MOD_ALT)},
};

// The Linux console's F13..F20 are Shift+F3..Shift+F10 (Shift+F1 and F2 send F11 and F12).
const std::vector<TerminfoCase> LINUX_SHIFTED_KEYS = {
    {"kf13", F(3, MOD_SHIFT)},
    {"kf14", F(4, MOD_SHIFT)},
    {"kf19", F(9, MOD_SHIFT)},
    {"kf20", F(10, MOD_SHIFT)},
};

void expect_terminal_decodes(const char* term, const std::vector<TerminfoCase>& cases) {
    std::vector<KeySequence> table = key_table_for_terminal(term);
    ASSERT_FALSE(table.empty()) << "no terminfo entry for " << term;
    for (const TerminfoCase& c : cases) {
        SCOPED_TRACE(std::string(term) + " " + c.capability);
        std::string bytes = terminfo_key_string(term, c.capability);
        ASSERT_FALSE(bytes.empty());
        DecodeResult result = decode_key(table, bytes, false);
        EXPECT_EQ(result.status, DECODE_COMPLETE);
        EXPECT_EQ(result.used, bytes.size());
        EXPECT_EQ(shown(result.values), shown(c.values));
    }
}

}  // namespace

TEST(KeyDecoder, TerminfoStringsOfCommonTerminalsDecodeRight) {
    for (const char* term : {"xterm-256color", "screen", "tmux-256color", "linux"})
        expect_terminal_decodes(term, PLAIN_KEYS);
    expect_terminal_decodes("xterm-256color", XTERM_MODIFIED_KEYS);
    expect_terminal_decodes("tmux-256color", XTERM_MODIFIED_KEYS);
    expect_terminal_decodes("linux", LINUX_SHIFTED_KEYS);
}

TEST(KeyDecoder, AnUnknownTerminalGivesNoTable) {
    EXPECT_TRUE(key_table_for_terminal("no-such-terminal-here").empty());
}

namespace {

std::string click(int column, int row) {
    return mouse_click_values(column, row);
}

// Bytes as the terminal sends them, in bursts: between two bursts the pause for ESC has passed
// (each burst is decoded with `final` at its end). `keys` is what the program reads, key by key.
struct BurstCase {
    const char* name;
    std::vector<std::string> bursts;
    std::vector<std::string> keys;
};

const std::vector<BurstCase> ESCAPE_AND_MOUSE_FORMS = {
    // ESC and a digit: Alt+digit when they come together, two keys when ESC came alone.
    {"Alt+1",
     {"\x1b"
      "1"},
     {fn(SCAN_ALT_1)}},
    {"Alt+8",
     {"\x1b"
      "8"},
     {fn(SCAN_ALT_1 + 7)}},
    {"ESC, then 1 after the pause", {"\x1b", "1"}, {"\x1b", "1"}},
    // SGR reports: a left press is a click, with or without Shift, Alt or Ctrl held.
    {"SGR left press", {"\x1b[<0;5;21M"}, {click(5, 21)}},
    {"SGR left press with Ctrl", {"\x1b[<16;5;21M"}, {click(5, 21)}},
    {"SGR press and release", {"\x1b[<0;64;23M\x1b[<0;64;23m"}, {click(64, 23)}},
    {"SGR release alone", {"\x1b[<0;5;21m"}, {}},
    {"SGR middle and right buttons", {"\x1b[<1;5;21M\x1b[<2;5;21M"}, {}},
    {"SGR wheel", {"\x1b[<64;5;21M\x1b[<65;5;21M"}, {}},
    {"SGR drag", {"\x1b[<32;6;21M"}, {}},
    {"SGR beyond column 223", {"\x1b[<0;300;2M"}, {click(255, 2)}},
    {"SGR huge numbers", {"\x1b[<0;99999999999999999999;7M"}, {click(255, 7)}},
    {"SGR position 0", {"\x1b[<0;0;5M"}, {}},
    {"SGR two numbers",
     {"\x1b[<0;5M"
      "a"},
     {"a"}},
    {"SGR four numbers",
     {"\x1b[<0;5;6;7M"
      "a"},
     {"a"}},
    {"SGR empty number",
     {"\x1b[<;5;6M"
      "a"},
     {"a"}},
    {"SGR other final byte",
     {"\x1b[<0;5;6~"
      "a"},
     {"a"}},
    {"SGR cut off", {"\x1b[<0;5;2", "a"}, {"a"}},
    {"SGR then a key", {"\x1b[<0;5;21Mx"}, {click(5, 21), "x"}},
};

// The old form, three bytes of 32 + button, column and row, where terminfo names it.
const std::vector<BurstCase> OLD_MOUSE_FORMS = {
    {"left press", {"\x1b[M !!"}, {click(1, 1)}},
    {"left press at (80, 25)", {"\x1b[M p9"}, {click(80, 25)}},
    {"press and release", {"\x1b[M #(\x1b[M##("}, {click(3, 8)}},
    {"right button", {"\x1b[M\"#("}, {}},
    {"wheel", {"\x1b[M`#("}, {}},
    {"drag", {"\x1b[M@#("}, {}},
    {"a byte below 32", {std::string("\x1b[M\x01#(", 6) + "a"}, {"a"}},
    {"cut off", {"\x1b[M #", "a"}, {"a"}},
};

std::vector<std::string> decoded_keys(const std::vector<KeySequence>& table,
                                      const std::vector<std::string>& bursts) {
    std::vector<std::string> keys;
    for (const std::string& burst : bursts) {
        std::string bytes = burst;
        while (!bytes.empty()) {
            DecodeResult result = decode_key(table, bytes, false);
            if (result.status == DECODE_NEED_MORE) result = decode_key(table, bytes, true);
            EXPECT_GE(result.used, 1u);
            if (!result.values.empty()) keys.push_back(shown(result.values));
            bytes.erase(0, result.used);
        }
    }
    return keys;
}

std::vector<std::string> shown_all(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const std::string& key : keys)
        out.push_back(shown(key));
    return out;
}

}  // namespace

TEST(KeyDecoder, EscapeDigitsAndMouseReportsDecodeRight) {
    for (const BurstCase& c : ESCAPE_AND_MOUSE_FORMS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded_keys(builtin_key_sequences(), c.bursts), shown_all(c.keys));
    }
}

TEST(KeyDecoder, AnUnfinishedMouseReportWaitsForTheRest) {
    for (std::string partial : {"\x1b[<", "\x1b[<0", "\x1b[<0;12;", "\x1b[<0;12;3"}) {
        SCOPED_TRACE(shown(partial));
        EXPECT_EQ(decode_key(builtin_key_sequences(), partial, false).status, DECODE_NEED_MORE);
    }
    std::vector<KeySequence> tmux = key_table_for_terminal("tmux-256color");
    for (std::string partial : {"\x1b[M", "\x1b[M ", "\x1b[M !"}) {
        SCOPED_TRACE(shown(partial));
        EXPECT_EQ(decode_key(tmux, partial, false).status, DECODE_NEED_MORE);
    }
}

TEST(KeyDecoder, TheOldMouseFormWhereTerminfoNamesIt) {
    for (const char* term : {"tmux-256color", "screen", "linux"}) {
        std::vector<KeySequence> table = key_table_for_terminal(term);
        for (const BurstCase& c : OLD_MOUSE_FORMS) {
            SCOPED_TRACE(std::string(term) + ": " + c.name);
            EXPECT_EQ(decoded_keys(table, c.bursts), shown_all(c.keys));
        }
    }
    // xterm's entry names the SGR form: there the old one is an unknown sequence, never a click.
    std::vector<std::string> keys =
        decoded_keys(key_table_for_terminal("xterm-256color"), {"\x1b[M !!"});
    EXPECT_EQ(std::count(keys.begin(), keys.end(), shown(click(1, 1))), 0);
}

TEST(TerminalType, CursorAddressingIsToldApartFromNoneAndFromAnUnknownType) {
    EXPECT_EQ(terminal_type_can_address_cursor("xterm-256color"), 1);
    EXPECT_EQ(terminal_type_can_address_cursor("linux"), 1);
    EXPECT_EQ(terminal_type_can_address_cursor("dumb"), 0);
    EXPECT_EQ(terminal_type_can_address_cursor("no-such-terminal-here"), -1);
}
