// Every form a terminal sends a key in must reach the program as the PC console's values.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace {

std::string fn(int scan) {
    return std::string{'\0', static_cast<char>(scan)};
}
std::string grey(int code) {
    return std::string{'\xE0', static_cast<char>(code)};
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
    {"F1 xterm", "\x1bOP", fn(59)},
    {"F2 xterm", "\x1bOQ", fn(60)},
    {"F3 xterm", "\x1bOR", fn(61)},
    {"F4 xterm", "\x1bOS", fn(62)},
    {"F5", "\x1b[15~", fn(63)},
    {"F6", "\x1b[17~", fn(64)},
    {"F7", "\x1b[18~", fn(65)},
    {"F8", "\x1b[19~", fn(66)},
    {"F9", "\x1b[20~", fn(67)},
    {"F10", "\x1b[21~", fn(68)},
    {"F11", "\x1b[23~", grey(133)},
    {"F12", "\x1b[24~", grey(134)},
    // VT220, PuTTY and rxvt.
    {"F1 vt220", "\x1b[11~", fn(59)},
    {"F2 vt220", "\x1b[12~", fn(60)},
    {"F3 vt220", "\x1b[13~", fn(61)},
    {"F4 vt220", "\x1b[14~", fn(62)},
    // The Linux console.
    {"F1 linux", "\x1b[[A", fn(59)},
    {"F2 linux", "\x1b[[B", fn(60)},
    {"F3 linux", "\x1b[[C", fn(61)},
    {"F4 linux", "\x1b[[D", fn(62)},
    {"F5 linux", "\x1b[[E", fn(63)},
    // xterm's modifier forms: ;2 Shift, ;5 Ctrl, ;3 Alt.
    {"Shift+F1", "\x1b[1;2P", fn(84)},
    {"Ctrl+F1", "\x1b[1;5P", fn(94)},
    {"Alt+F1", "\x1b[1;3P", fn(104)},
    {"Shift+F4", "\x1b[1;2S", fn(87)},
    {"Shift+F1 old xterm", "\x1bO2P", fn(84)},
    {"Shift+F5", "\x1b[15;2~", fn(88)},
    {"Ctrl+F8", "\x1b[19;5~", fn(101)},
    {"Alt+F8", "\x1b[19;3~", fn(111)},
    {"Ctrl+F10", "\x1b[21;5~", fn(103)},
    {"Shift+F2 vt220", "\x1b[12;2~", fn(85)},
    {"Shift+F11", "\x1b[23;2~", grey(135)},
    {"Ctrl+F12", "\x1b[24;5~", grey(138)},
    {"Alt+F12", "\x1b[24;3~", grey(140)},
    // Shift+F3 to Shift+F10 on the Linux console and rxvt (the VT220's F13 to F20).
    {"Shift+F3 linux", "\x1b[25~", fn(86)},
    {"Shift+F10 linux", "\x1b[34~", fn(93)},
    // Cursor keys in normal and application mode, with a modifier, and the editing keys.
    {"Up", "\x1b[A", grey(72)},
    {"Down", "\x1b[B", grey(80)},
    {"Right", "\x1b[C", grey(77)},
    {"Left", "\x1b[D", grey(75)},
    {"Up application", "\x1bOA", grey(72)},
    {"Down application", "\x1bOB", grey(80)},
    {"Right application", "\x1bOC", grey(77)},
    {"Left application", "\x1bOD", grey(75)},
    {"Ctrl+Up", "\x1b[1;5A", grey(72)},
    {"Home", "\x1b[H", grey(71)},
    {"Home application", "\x1bOH", grey(71)},
    {"Home vt220", "\x1b[1~", grey(71)},
    {"Home rxvt", "\x1b[7~", grey(71)},
    {"End", "\x1b[F", grey(79)},
    {"End application", "\x1bOF", grey(79)},
    {"End vt220", "\x1b[4~", grey(79)},
    {"End rxvt", "\x1b[8~", grey(79)},
    {"Insert", "\x1b[2~", grey(82)},
    {"Delete", "\x1b[3~", grey(83)},
    {"Shift+Delete", "\x1b[3;2~", grey(83)},
    {"PgUp", "\x1b[5~", grey(73)},
    {"PgDn", "\x1b[6~", grey(81)},
    // Alt with a letter or digit: 0 and the key's PC scan code.
    {"Alt+A",
     "\x1b"
     "a",
     fn(30)},
    {"Alt+Shift+A",
     "\x1b"
     "A",
     fn(30)},
    {"Alt+Q", "\x1bq", fn(16)},
    {"Alt+M", "\x1bm", fn(50)},
    {"Alt+1",
     "\x1b"
     "1",
     fn(120)},
    {"Alt+0",
     "\x1b"
     "0",
     fn(129)},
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
    EXPECT_EQ(shown(decode_key(table, "\x1bO", true).values), shown(fn(24)));
    // The rest of F5 arriving later completes it.
    EXPECT_EQ(shown(decode_key(table, "\x1b[15~", false).values), shown(fn(63)));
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
    {"kf1", fn(59)},     {"kf2", fn(60)},     {"kf3", fn(61)},     {"kf4", fn(62)},
    {"kf5", fn(63)},     {"kf6", fn(64)},     {"kf7", fn(65)},     {"kf8", fn(66)},
    {"kf9", fn(67)},     {"kf10", fn(68)},    {"kf11", grey(133)}, {"kf12", grey(134)},
    {"kcuu1", grey(72)}, {"kcud1", grey(80)}, {"kcub1", grey(75)}, {"kcuf1", grey(77)},
    {"khome", grey(71)}, {"kend", grey(79)},  {"kich1", grey(82)}, {"kdch1", grey(83)},
    {"kpp", grey(73)},   {"knp", grey(81)},   {"kbs", "\b"},
};

// xterm and tmux number Shift+F1..F12 kf13..kf24, Ctrl kf25..kf36, Alt kf49..kf60.
const std::vector<TerminfoCase> XTERM_MODIFIED_KEYS = {
    {"kf13", fn(84)},  {"kf20", fn(91)},    {"kf22", fn(93)},    {"kf23", grey(135)},
    {"kf25", fn(94)},  {"kf34", fn(103)},   {"kf36", grey(138)}, {"kf49", fn(104)},
    {"kf58", fn(113)}, {"kf60", grey(140)},
};

// The Linux console's F13..F20 are Shift+F3..Shift+F10 (Shift+F1 and F2 send F11 and F12).
const std::vector<TerminfoCase> LINUX_SHIFTED_KEYS = {
    {"kf13", fn(86)},
    {"kf14", fn(87)},
    {"kf19", fn(92)},
    {"kf20", fn(93)},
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
