// The line editor as the user meets it: a key script in, the stored text, the result byte and
// what the field shows out.
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "support/screen_fixture.h"

namespace {

// The field starts at column 10, so the brackets drawn around it stand at column 9 and at 10 +
// capacity, which is column 50 for a capacity of 40.
constexpr int FIELD_COLUMN = 10;
constexpr int FIELD_ROW = 12;

std::string F1 = keys::F(1);
// The code is chosen to equal a key that means something alone, such as '\r'. If the reader took
// the two bytes apart, the second would end the line or erase a character.
std::string NUL_PREFIXED(char code) {
    return std::string{static_cast<char>(KEY_PREFIX_FUNCTION), code};
}
std::string GREY_PREFIXED(char code) {
    return std::string{static_cast<char>(KEY_PREFIX_GREY), code};
}
// Parentheses are needed here: braces would build a two-character string from the count and the
// character.
std::string repeated(char ch, int count) {
    return std::string(static_cast<size_t>(count), ch);
}

struct LineCase {
    const char* name;
    // The limit counts screen columns. Thirty letters and five wide characters fill 40 columns
    // with 45 bytes, and the sixth wide character is refused.
    int capacity;
    // Each script must end in ENTER or ESC, since otherwise `read_line` would go on reading past
    // its end.
    std::string script;
    std::string text;    // the buffer's text afterwards
    // After ENTER this is the text's length in bytes, which can exceed the capacity: "ab\xc3\xa9"
    // fills 3 columns and gives 4. After ESC it is LINE_CANCELLED.
    int result;          // byte 1
    // This differs from the text in two situations: ESC empties the buffer but leaves the typed
    // characters on screen, and a Tab or line feed is stored as its byte but shown as a glyph.
    std::string echoed;  // what the field shows, without the blanks after it
};

// Some literals are split after a hex escape because the escape would otherwise swallow a
// following "b" as another hex digit. As an example of a full field, "abcd\bxy" with capacity 2
// keeps "ab", ignores "cd", loses "b" to the backspace, takes "x" and refuses "y". Ctrl+W on
// "/home/user/ " first passes the blank and the slash, then removes "user" and stops at the slash
// before it.
const std::vector<LineCase> CASES = {
    {"ENTER at once", 40, "\r", "", 0, ""},
    {"typed text", 40, "Abc 1.mp3\r", "Abc 1.mp3", 9, "Abc 1.mp3"},
    {"ESC after typing", 40, "abc\x1b", "", LINE_CANCELLED, "abc"},
    {"ESC at once", 40, "\x1b", "", LINE_CANCELLED, ""},
    {"backspace rubs out", 40, "abc\b\bx\r", "ax", 2, "ax"},
    {"backspace with nothing typed", 40, "\b\ba\r", "a", 1, "a"},
    {"capacity 40 refuses the 41st", 40, repeated('a', 40) + "b\r", repeated('a', 40), 40,
     repeated('a', 40)},
    {"after one backspace one more fits", 40, repeated('a', 40) + "b\bcd\r",
     repeated('a', 39) + "c", 40, repeated('a', 39) + "c"},
    {"full field: keys ignored until backspace", 2, "abcd\bxy\r", "ax", 2, "ax"},
    {"UTF-8 accepted whole", 40,
     "a\xc3\xa9"
     "b\r",
     "a\xc3\xa9"
     "b",
     4,
     "a\xc3\xa9"
     "b"},
    {"UTF-8 removed whole", 40, "a\xe2\x82\xac\b\r", "a", 1, "a"},
    {"4-byte character", 40, "\xf0\x9f\x8e\xb5!\r", "\xf0\x9f\x8e\xb5!", 5, "\xf0\x9f\x8e\xb5!"},
    {"UTF-8 with lead byte E0", 40, "a\xe0\xb8\x81\r", "a\xe0\xb8\x81", 4, "a\xe0\xb8\x81"},
    {"capacity counts columns, not bytes", 3,
     "ab\xc3\xa9"
     "c\r",
     "ab\xc3\xa9", 4, "ab\xc3\xa9"},
    {"a character that just fits", 3, "a\xc3\xa9\r", "a\xc3\xa9", 3, "a\xc3\xa9"},
    {"a wide character takes two columns", 4, "\u5742\u672c\u9f8d\r", "\u5742\u672c", 6,
     "\u5742\u672c"},
    {"a wide character refused by the last column", 3, "a\u5742\u672cb\r", "a\u5742", 4, "a\u5742"},
    {"backspace over a wide character", 40, "\u5742\u672c\bx\r", "\u5742x", 4, "\u5742x"},
    {"a combining mark takes no column", 2, "e\xcc\x81xy\r", "e\xcc\x81x", 4, "e\xcc\x81x"},
    {"backspace removes a letter with its mark", 40, "ae\xcc\x81\b\r", "a", 1, "a"},
    {"a mark after a backspace rides on the letter before", 40, "aex\b\xcc\x81\r", "ae\xcc\x81", 4,
     "ae\xcc\x81"},
    {"40 columns of mixed text, whatever the bytes", 40,
     repeated('a', 30) + "\u5742\u672c\u9f8d\u4e00\u306e\u6226" + "b\r",
     repeated('a', 30) + "\u5742\u672c\u9f8d\u4e00\u306e", 45,
     repeated('a', 30) + "\u5742\u672c\u9f8d\u4e00\u306e"},
    {"Tab stored as 0x09, one cell", 40, "a\tb\r", "a\tb", 3, "a\u25CBb"},
    {"backspace over Tab", 40, "a\t\bb\r", "ab", 2, "ab"},
    {"line feed is white space", 40, "a\nb\r", "a\nb", 3, "a\u25D9b"},
    {"other control bytes ignored", 40,
     "a\x01\x1f\x7f"
     "b\r",
     "ab", 2, "ab"},
    {"invalid UTF-8 ignored", 40,
     "a\xff\x80\xc3"
     "b\r",
     "ab", 2, "ab"},
    {"F1 ignored whole", 40, "a" + F1 + "b\r", "ab", 2, "ab"},
    {"grey key ignored whole", 40, "a" + keys::UP + keys::DOWN + "b\r", "ab", 2, "ab"},
    {"prefixed values 13, 8, 27 ignored whole", 40,
     "ab" + NUL_PREFIXED('\r') + GREY_PREFIXED('\b') + NUL_PREFIXED('\x1b') + "c\r", "abc", 3,
     "abc"},
    {"full field: prefixed keys ignored whole", 3,
     "abc" + NUL_PREFIXED('\r') + GREY_PREFIXED('\b') + NUL_PREFIXED('\x1b') + F1 + keys::UP + "\r",
     "abc", 3, "abc"},
    {"Ctrl+S and Ctrl+Q are ignored keys", 40,
     "a\x13\x11"
     "b\r",
     "ab", 2, "ab"},
    // Ctrl+U and Ctrl+W as in a shell (0x15, 0x17).
    {"Ctrl+U clears the field", 40, "ab cd\x15xy\r", "xy", 2, "xy"},
    {"Ctrl+U on an empty field", 40, "\x15z\r", "z", 1, "z"},
    {"Ctrl+U clears UTF-8 and a Tab whole", 40, "a\xc3\xa9\tb\x15\r", "", 0, ""},
    {"Ctrl+W removes the last word", 40, "one two\x17\r", "one ", 4, "one "},
    {"Ctrl+W stops at a slash", 40, "/home/user\x17\r", "/home/", 6, "/home/"},
    {"Ctrl+W takes the blanks and slash after the word", 40, "/home/user/ \x17\r", "/home/", 6,
     "/home/"},
    {"Ctrl+W twice", 40, "/home/user\x17\x17\r", "/", 1, "/"},
    {"Ctrl+W on one word with UTF-8", 40, "caf\xc3\xa9\x17x\r", "x", 1, "x"},
    {"Ctrl+W on blanks only", 40, "   \x17\r", "", 0, ""},
    {"a full field takes keys again after Ctrl+W", 4, "ab c\x17xyz\r", "ab x", 4, "ab x"},
};

// The field is bracketed so that writing outside it shows.
std::string field_row_after(const LineCase& c) {
    // Reads capacity + 2 cells, from one bracket to the other. The expected row names a wide
    // character once, so reading its second cell must add no text.
    std::string out;
    for (int column = FIELD_COLUMN - 1; column <= FIELD_COLUMN + c.capacity; ++column)
        out += text_at(column, FIELD_ROW, 1);
    return out;
}

std::string expected_field_row(const LineCase& c) {
    return "[" + c.echoed +
           std::string(static_cast<size_t>(c.capacity - text_cells(c.echoed)), ' ') + "]";
}

}  // namespace

TEST(ReadLine, KeyScriptsGiveTextResultAndEcho) {
    for (const LineCase& c : CASES) {
        SCOPED_TRACE(c.name);
        start_fresh_screen();
        set_color(15, 16);
        set_cursor(FIELD_COLUMN - 1, FIELD_ROW);
        print_text("[");
        print_blanks(c.capacity);
        print_text("]");
        // `read_line` takes the cursor's position as the start of the field, and drawing the
        // brackets has moved it.
        set_cursor(FIELD_COLUMN, FIELD_ROW);

        LineBuffer buffer;
        buffer.capacity = c.capacity;
        // The old text makes the case of ENTER at once meaningful: the empty result then shows
        // that `read_line` discarded what the buffer held.
        std::string("old text").copy(buffer.text, 8);  // never offered for editing
        script_keys(c.script);
        const char* answer = read_line(buffer);

        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(buffer.result, c.result);
        EXPECT_EQ(std::string(buffer.text), c.text);
        // A null answer is how a caller tells ESC from an empty line. Otherwise the answer points
        // into the buffer itself, so it is valid only as long as the buffer.
        if (c.result == LINE_CANCELLED) {
            EXPECT_EQ(answer, nullptr);
        } else {
            EXPECT_EQ(answer, buffer.text);
        }
        EXPECT_EQ(field_row_after(c), expected_field_row(c));
        // The cursor stays behind the echoed text after ESC too: "abc" leaves it at column 13.
        EXPECT_EQ(cursor_column(), FIELD_COLUMN + text_cells(c.echoed));
        EXPECT_EQ(cursor_row(), FIELD_ROW);
    }
}

namespace {

const std::string HOME_KEY = grey_key_values(SCAN_HOME);
const std::string END_KEY = grey_key_values(SCAN_END);
const std::string DELETE_KEY = grey_key_values(SCAN_DELETE);

// No result or echo is listed because every script here ends in ENTER and types no control byte
// that shows as a glyph, so both follow from the text.
struct EditCase {
    const char* name;
    int capacity;
    std::string script;
    std::string text;  // the answer, also what the field shows
    // Counted in columns, so one step left from the end of two wide characters gives 2, not 3.
    int cursor_cells;  // where the cursor stood at ENTER, in columns from the field's start
};

// In the Ctrl+W case, six steps left from column 13 of "one two three" put the cursor at 7, just
// after "two". Removing that word leaves the blanks on both sides, hence the double space, and the
// cursor at 4.
const std::vector<EditCase> EDIT_CASES = {
    {"Left, then typing inserts", 40, "abd" + keys::LEFT + "c\r", "abcd", 3},
    {"Home, then typing inserts at the start", 40, "bc" + HOME_KEY + "a\r", "abc", 1},
    {"End goes back after the text", 40, "ab" + HOME_KEY + END_KEY + "c\r", "abc", 3},
    {"Left at the start and Right at the end stay", 40,
     "a" + keys::RIGHT + HOME_KEY + keys::LEFT + "x\r", "xa", 1},
    {"Delete removes the character under the cursor", 40, "abc" + HOME_KEY + DELETE_KEY + "\r",
     "bc", 0},
    {"Delete after the text does nothing", 40, "ab" + DELETE_KEY + "\r", "ab", 2},
    {"Backspace removes the character before the cursor", 40, "abc" + keys::LEFT + "\b\r", "ac", 1},
    {"Backspace at the start does nothing", 40, "ab" + HOME_KEY + "\b\r", "ab", 0},
    {"the cursor steps over a wide character whole", 40, "\u5742\u672c" + keys::LEFT + "\r",
     "\u5742\u672c", 2},
    {"Delete removes a wide character whole", 40,
     "a\u5742b" + keys::LEFT + keys::LEFT + DELETE_KEY + "\r", "ab", 1},
    {"a letter and its mark move and go together", 40, "e\xcc\x81x" + HOME_KEY + DELETE_KEY + "\r",
     "x", 0},
    {"a mark typed after Left rides on the letter before", 40, "ex" + keys::LEFT + "\xcc\x81\r",
     "e\xcc\x81x", 1},
    {"Ctrl+W takes the word before the cursor", 40,
     "one two three" + keys::LEFT + keys::LEFT + keys::LEFT + keys::LEFT + keys::LEFT + keys::LEFT +
         "\x17\r",
     "one  three", 4},
    {"Ctrl+U clears the text after the cursor too", 40, "abc" + keys::LEFT + "\x15\r", "", 0},
    {"a full field refuses typing in the middle too", 3, "abc" + HOME_KEY + "x\r", "abc", 0},
};

}  // namespace

TEST(ReadLine, EditingKeysMoveInsertAndDeleteAtTheCursor) {
    for (const EditCase& c : EDIT_CASES) {
        SCOPED_TRACE(c.name);
        start_fresh_screen();
        set_cursor(FIELD_COLUMN, FIELD_ROW);
        LineBuffer buffer;
        buffer.capacity = c.capacity;
        script_keys(c.script);
        // A null answer ends the whole test, not just this case, because the checks below assume
        // an accepted line.
        ASSERT_NE(read_line(buffer), nullptr);
        EXPECT_EQ(script_underflows(), 0);
        EXPECT_EQ(std::string(buffer.text), c.text);
        EXPECT_EQ(buffer.result, static_cast<int>(c.text.size()));
        // The whole field is read, so characters left at the old end after a deletion would show
        // up where blanks are expected.
        std::string shown = text_at(FIELD_COLUMN, FIELD_ROW, c.capacity);
        EXPECT_EQ(shown,
                  c.text + std::string(static_cast<size_t>(c.capacity - text_cells(c.text)), ' '));
        // ENTER must leave the cursor where editing put it, even in the middle of the text.
        EXPECT_EQ(cursor_column(), FIELD_COLUMN + c.cursor_cells);
    }
}
