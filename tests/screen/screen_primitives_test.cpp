// Printing on the grid follows the console: wrap at column 80, nothing scrolls, control bytes
// and box bytes shown as their code page 437 glyphs.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "console/screen.h"
#include "console/utf8.h"
#include "support/screen_fixture.h"

namespace {

void start_blank() {
    init_console();
    clear_screen();
}

}  // namespace

TEST(ScreenPrimitives, ClearScreenBlanksEveryCellBlackOnBlack) {
    start_fresh_screen();
    set_cursor(40, 12);
    clear_screen();
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(row_text(row), std::string(80, ' '));
        EXPECT_EQ(row_attrs(row), std::string(80, '.'));
    }
    EXPECT_EQ(cursor_column(), 1);
    EXPECT_EQ(cursor_row(), 1);
    print_text("hidden");  // no set_color: black on black
    EXPECT_EQ(row_attrs(1).substr(0, 6), "......");
}

TEST(ScreenPrimitives, ColoursAndCursor) {
    start_blank();
    set_color(15, 64);
    EXPECT_EQ(console_screen().attr, 0x4F);
    set_color(0, 48);
    EXPECT_EQ(console_screen().attr, 0x30);
    set_cursor(80, 25);
    EXPECT_EQ(cursor_column(), 80);
    EXPECT_EQ(cursor_row(), 25);
    set_cursor(81, 3);  // off the screen: refused, as the console refuses it
    set_cursor(0, 3);
    EXPECT_EQ(cursor_column(), 80);
    EXPECT_EQ(cursor_row(), 25);
    hide_cursor();
    EXPECT_FALSE(cursor_visible());
    show_cursor();
    EXPECT_TRUE(cursor_visible());
}

TEST(ScreenPrimitives, PrintingWrapsAtColumnEightyAndNeverScrolls) {
    start_blank();
    set_color(7, 0);
    set_cursor(78, 3);
    print_text("abcde");
    EXPECT_EQ(text_at(78, 3, 3), "abc");
    EXPECT_EQ(text_at(1, 4, 2), "de");
    EXPECT_EQ(cursor_column(), 3);

    set_cursor(5, 6);
    print_text("x\ny");  // line end: column 1 of the next row
    EXPECT_EQ(text_at(5, 6, 1) + text_at(1, 7, 1), "xy");
    print_text("\b\bz");  // one column left per \b, not past column 1, erasing nothing
    EXPECT_EQ(text_at(1, 7, 2), "z ");

    set_cursor(79, 25);
    print_text("12345\nmore");  // past (80,25) everything is dropped
    EXPECT_EQ(text_at(79, 25, 2), "12");
    EXPECT_EQ(row_text(24), std::string(80, ' '));
    EXPECT_EQ(row_text(1), std::string(80, ' '));
    set_cursor(1, 1);
    print_text("ok");  // a set_cursor brings printing back
    EXPECT_EQ(text_at(1, 1, 2), "ok");
}

TEST(ScreenPrimitives, BytesShowAsCharactersInTheirColumns) {
    start_blank();
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"UTF-8", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", "a\u00e9\u20ac\U0001F3B5"},
        {"Tab and other controls", "\t\x01\x1f\x7f", "\u25CB\u263A\u25BC\u2302"},
        {"invalid UTF-8", "\xff\x80\xc3z\xed\xa0\x80", "\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD"},
        {"overlong form", "\xc0\xaf", "\uFFFD\uFFFD"},
        {"a truncated character at the end", "ab\xe2\x82", "ab\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_cursor(1, 10);
        print_blanks(80);
        set_cursor(1, 10);
        print_text(c.bytes);
        EXPECT_EQ(cursor_column(), 1 + text_cells(c.shown));
        EXPECT_EQ(text_cells(c.bytes), text_cells(c.shown));
        EXPECT_EQ(text_at(1, 10, text_cells(c.shown)), c.shown);
    }
}

TEST(ScreenPrimitives, CuttingCountsCharacters) {
    EXPECT_EQ(std::string(cut_to_cells("a\xc3\xa9"
                                       "b",
                                       2)),
              "a\xc3\xa9");
    EXPECT_EQ(std::string(cut_to_cells("ab", 5)), "ab");
}

TEST(ScreenPrimitives, BoxBytesAreCodePage437Glyphs) {
    // iconv's CP437 table is the oracle for the upper half.
    iconv_t cd = iconv_open("UTF-8", "CP437");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* in_ptr = in;
        char* out_ptr = out;
        size_t in_left = 1, out_left = sizeof out;
        ASSERT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1));
        std::string expected(out, sizeof out - out_left);
        std::string got;
        append_utf8(got, cp437_to_unicode(static_cast<unsigned char>(byte)));
        EXPECT_EQ(got, expected) << "byte " << byte;
    }
    iconv_close(cd);

    start_blank();
    set_cursor(1, 5);
    for (unsigned char byte :
         {0xB3, 0xBA, 0xBB, 0xBC, 0xBF, 0xC0, 0xC4, 0xC8, 0xC9, 0xCD, 0xD9, 0xDA})
        print_glyph(byte);
    print_glyph(0xCD, 3);
    EXPECT_EQ(text_at(1, 5, 15),
              "\u2502\u2551\u2557\u255D\u2510\u2514\u2500\u255A\u2554\u2550"
              "\u2518\u250C\u2550\u2550\u2550");
    // The same two bytes as text are one UTF-8 character, not two glyphs.
    set_cursor(1, 6);
    print_text("\xc4\xbf");
    EXPECT_EQ(cursor_column(), 2);
}
