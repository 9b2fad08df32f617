#include "output/text_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each text sits at the very end of its own allocation, so that a read past it is a fault
// under the address sanitizer, and is copied between guard bytes that must stay untouched.
struct CopyResult {
    std::string copied;
    int found;
    bool guards_intact;
};

template <TextCare care>
CopyResult copy_of(const std::string& text) {
    auto source = std::make_unique<char[]>(text.size() + 1);
    text.copy(source.get() + 1, text.size());
    const char* from = source.get() + 1;
    std::string target(text.size() + 2, '#');
    int found = copy_text<care>(target.data() + 1, from, text.size());
    bool intact = target.front() == '#' && target.back() == '#';
    return {target.substr(1, text.size()), found, intact};
}

// Every length from 0 to 70 crosses each way of copying (bytes, words, blocks, the loop);
// each byte that needs care is put at the first, a middle and the last place, and each kind
// of care finds exactly its own bytes.
TEST(TextScan, CopiesEveryLengthAndFindsEachByteAnywhere) {
    struct Kind {
        std::vector<unsigned char> bytes;
        int control_finds;  // what TextCare::CONTROL reports
        int markup_finds;   // TextCare::MARKUP
        int page_finds;     // TextCare::PAGE
    } kinds[] = {
        {{'&', '<', '>', '"'}, 0, CARE_FOUND, CARE_FOUND},
        {{0x01, 0x09, 0x0A, 0x1F, 0x7F}, CARE_FOUND, 0, CARE_FOUND},
        // Alone, a byte from 0x80 is no valid UTF-8: the page must look at it.
        {{0x80, 0xC3, 0xFF}, ABOVE_ASCII, 0, CARE_FOUND},
        // Neighbours of the bytes above are plain.
        {{'!', '#', '$', '\'', '%', ';', '=', '?', '.', '0', ' ', '~', 0x20}, 0, 0, 0},
    };
    for (size_t length = 0; length <= 70; ++length) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain += static_cast<char>('a' + i % 26);
        for (const std::string& text : {plain, std::string(length, ' ')}) {
            auto none = copy_of<TextCare::NONE>(text);
            EXPECT_EQ(none.copied, text);
            EXPECT_EQ(none.found, 0);
            EXPECT_TRUE(none.guards_intact) << length;
            EXPECT_EQ(copy_of<TextCare::CONTROL>(text).found, 0) << length;
            EXPECT_EQ(copy_of<TextCare::MARKUP>(text).found, 0) << length;
            EXPECT_EQ(copy_of<TextCare::PAGE>(text).found, 0) << length;
        }
        if (length == 0) continue;
        for (size_t place : {size_t{0}, length / 2, length - 1}) {
            for (const Kind& kind : kinds) {
                for (unsigned char byte : kind.bytes) {
                    std::string text = plain;
                    text[place] = static_cast<char>(byte);
                    auto control = copy_of<TextCare::CONTROL>(text);
                    auto markup = copy_of<TextCare::MARKUP>(text);
                    EXPECT_EQ(control.found, kind.control_finds)
                        << length << " " << place << " " << int{byte};
                    EXPECT_EQ(markup.found, kind.markup_finds)
                        << length << " " << place << " " << int{byte};
                    EXPECT_EQ(copy_of<TextCare::PAGE>(text).found, kind.page_finds)
                        << length << " " << place << " " << int{byte};
                    EXPECT_EQ(markup.copied, text);
                    EXPECT_TRUE(markup.guards_intact);
                }
            }
        }
    }
}

// What the page may take as it stands: ASCII without markup or control bytes, and two-byte
// UTF-8 characters (accented Latin letters); anything else from 0x80 is looked at.
int page_takes_as_is(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x20 || byte == 0x7F || byte == '&' || byte == '<' || byte == '>' || byte == '"')
            return CARE_FOUND;
        if (byte < 0x80) continue;
        if (byte < 0xC2 || byte > 0xDF || at + 1 == text.size() ||
            (static_cast<unsigned char>(text[at + 1]) & 0xC0) != 0x80)
            return CARE_FOUND;
        ++at;
    }
    return 0;
}

// Two-byte characters at every place of every length, across the sixteen-byte blocks and
// their overlap, beside broken and longer sequences (which the page escapes byte by byte).
TEST(TextScan, PageTakesWholeTwoByteCharactersAndNothingBroken) {
    const std::string pieces[] = {"\xC3\xA9",     "\xC3\xA9\xC3\xB6", "\xC3",     "\xA9",
                                  "\xC3\xC3\xA9", "\xE2\x82\xAC",     "\xC1\xBF", "\xDF\xBF",
                                  "\xC2\x80",     "\xC3\xA9\xA9"};
    for (size_t length = 1; length <= 40; ++length) {
        for (const std::string& piece : pieces) {
            for (size_t place = 0; place + piece.size() <= length; ++place) {
                std::string text(length, 'a');
                text.replace(place, piece.size(), piece);
                auto markup = copy_of<TextCare::PAGE>(text);
                // Past 32 bytes every byte from 0x80 is looked at.
                int expected = length > 32 ? CARE_FOUND : page_takes_as_is(text);
                EXPECT_EQ(markup.found, expected)
                    << length << " " << place << " piece of " << piece.size();
                EXPECT_EQ(markup.copied, text);
            }
        }
    }
}

}  // namespace
