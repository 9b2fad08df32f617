#include "output/text_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Each text sits at the very end of its own allocation, so that a read past it is a fault
// under the address sanitizer, and is copied between guard bytes that must stay untouched.
struct CopyResult {
    std::string copied;
    bool found;
    bool guards_intact;
};

template <TextCare care>
CopyResult copy_of(const std::string& text) {
    auto source = std::make_unique<char[]>(text.size() + 1);
    text.copy(source.get() + 1, text.size());
    const char* from = source.get() + 1;
    std::string target(text.size() + 2, '#');
    bool found = copy_text<care>(target.data() + 1, from, text.size());
    bool intact = target.front() == '#' && target.back() == '#';
    return {target.substr(1, text.size()), found, intact};
}

// Every length from 0 to 70 crosses each way of copying (bytes, words, blocks, the loop);
// each byte that needs care is put at the first, a middle and the last place.
TEST(TextScan, CopiesEveryLengthAndFindsEachByteAnywhere) {
    for (size_t length = 0; length <= 70; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain += static_cast<char>('a' + i % 26);
        for (const std::string& text : {plain, std::string(length, ' ')}) {
            auto none = copy_of<TextCare::NONE>(text);
            EXPECT_EQ(none.copied, text);
            EXPECT_FALSE(none.found);
            EXPECT_TRUE(none.guards_intact) << length;
            EXPECT_FALSE(copy_of<TextCare::ABOVE_ASCII>(text).found) << length;
            EXPECT_FALSE(copy_of<TextCare::MARKUP>(text).found) << length;
        }
        if (length == 0) continue;
        for (size_t place : {size_t{0}, length / 2, length - 1}) {
            for (char byte : {'&', '<', '>', '"'}) {
                std::string text = plain;
                text[place] = byte;
                auto markup = copy_of<TextCare::MARKUP>(text);
                EXPECT_TRUE(markup.found) << length << " " << place << " " << byte;
                EXPECT_EQ(markup.copied, text);
                EXPECT_FALSE(copy_of<TextCare::ABOVE_ASCII>(text).found);
            }
            // Neighbours of the markup bytes are plain.
            for (char byte : {'!', '#', '$', '\'', '%', ';', '=', '?', '.', '0'}) {
                std::string text = plain;
                text[place] = byte;
                EXPECT_FALSE(copy_of<TextCare::MARKUP>(text).found) << length << " " << byte;
            }
            for (unsigned char byte : {0x80, 0xC3, 0xFF}) {
                std::string text = plain;
                text[place] = static_cast<char>(byte);
                auto above = copy_of<TextCare::ABOVE_ASCII>(text);
                EXPECT_TRUE(above.found) << length << " " << place;
                EXPECT_EQ(above.copied, text);
                EXPECT_FALSE(copy_of<TextCare::MARKUP>(text).found);
            }
        }
    }
}

}  // namespace
