// Faults the fuzzers and the monkey test found, each kept as the case that showed it.
#include <gtest/gtest.h>

#include <string>

#include "console/dialog_blocks.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/message_log.h"
#include "console/screen.h"
#include "melodex.h"
#include "support/screen_fixture.h"
#include "support/track_list_check.h"
#include "tracks/track_list.h"

// The UTF-8 characters U+0800..U+0FFF begin with 0xE0, the prefix of the grey keys: a typed
// Thai or Devanagari letter was read as a cursor key and its last byte dropped.
TEST(FuzzFindings, CharactersBeginningWithE0AreTypedWhole) {
    start_fresh_screen();
    const std::string thai_ko = "\xE0\xB8\x81";  // U+0E01
    const std::string deva_ka = "\xE0\xA4\x95";  // U+0915
    script_keys(thai_ko + deva_ka + keys::UP + "x" + keys::ENTER);
    set_cursor(12, 12);
    LineBuffer buffer;
    buffer.capacity = 20;
    const char* text = read_line(buffer);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), thai_ko + deva_ka + "x");
    EXPECT_EQ(text_at(12, 12, 3), "\u0E01\u0915x");
    EXPECT_EQ(script_underflows(), 0);

    script_keys(thai_ko + keys::F(11));
    EXPECT_EQ(console_read_keypress(), thai_ko);
    EXPECT_TRUE(is_prefixed_key(console_read_keypress()));
}

// A typed Ctrl+J (the line editor takes 0x09..0x0C) or a file name with a newline reached
// the log and the message box, whose "\n" and "\b" moved the text off its row and over the
// frame. They show as their glyphs, one cell each, like every other control byte.
TEST(FuzzFindings, LogAndMessageBoxKeepControlBytesInTheirRow) {
    start_fresh_screen();
    const std::string frame_row_16 = row_text(16);
    log_message("one\ntwo\b\b\b\b\b\bthree");
    EXPECT_EQ(text_at(1, 17, 22), "  ║ one◙two◘◘◘◘◘◘three");
    EXPECT_EQ(row_text(16).substr(0, 4), frame_row_16.substr(0, 4));
    redraw_log();
    EXPECT_EQ(text_at(5, 17, 18), "one◙two◘◘◘◘◘◘three");
    EXPECT_EQ(text_at(78, 17, 1), "║");

    const std::string before = screen_text();
    script_keys(keys::ENTER);
    message_box("**ERROR** \b\b\b\b\b\b\b\b\b\b\b\b\nx");
    EXPECT_EQ(screen_text(), before);
    EXPECT_EQ(script_underflows(), 0);
}

// Putting the list back in order after the underscore conversion took the index prefix of
// an empty text with a shift by 64 bits, which is undefined (the sanitizer build stops).
TEST(FuzzFindings, ReorderingAListWithAnEmptyTextIsDefined) {
    start_fresh_screen();
    add_track("b_c", "");
    add_track("", "x_y");
    add_track("b c", "");
    convert_list_underscores();
    ASSERT_EQ(app.track_count, 2);
    EXPECT_EQ(std::string(app.track_head->title), "");
    EXPECT_EQ(std::string(app.track_head->artist), "x y");
    EXPECT_EQ(std::string(app.track_head->next->title), "b c");
    EXPECT_EQ(track_list_fault(), "");
}
