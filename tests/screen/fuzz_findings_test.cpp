// Faults the fuzzers and the monkey test found, each kept as the case that showed it.
#include <gtest/gtest.h>

#include <string>

#include "console/keys.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "support/screen_fixture.h"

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
