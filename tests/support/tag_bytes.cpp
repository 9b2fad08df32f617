/*
 * Builds ID3v2, ID3v1 and APE tags and MPEG frames as byte strings, so tests can set header fields
 * exactly, wrong sizes included. For ID3v2 the pieces nest: text_body() makes a frame's content,
 * id3v2_frame() puts a header before it, and id3v2_tag() wraps the joined frames. The small put_
 * helpers append numbers in the byte order each format wants.
 */
#include "tag_bytes.h"

namespace tag_bytes {

namespace {

// Writes the low `bytes` bytes, highest first: 417 in three bytes is 00 01 A1. Higher bits are
// dropped.
void put_be(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_le(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Puts seven bits in each byte and leaves the top bit clear: 300 = 2 * 128 + 44 becomes 00 00 02
// 2C. Four bytes hold 28 bits; anything above is lost.
void put_syncsafe(std::string& out, uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((value >> (7 * i)) & 0x7F);
}

// UTF-8 to code points (the tests' texts are valid UTF-8).
std::vector<uint32_t> code_points(const std::string& text) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The shift leaves just the lead byte's payload bits. For C3 A9 the length is 2 and the
        // mask 0x1F, so 3 << 6 | 0x29 gives 0xE9.
        uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += static_cast<size_t>(length);
    }
    return points;
}

// Writes no byte order mark; text_body() adds one where the encoding calls for it.
void put_utf16(std::string& out, const std::string& text, bool big_endian) {
    auto unit = [&](uint32_t value) {
        char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    for (uint32_t point : code_points(text)) {
        if (point >= 0x10000) {
            // Beyond 16 bits a point becomes a surrogate pair: 0x1F3B5 less 0x10000 is 0xF3B5,
            // written as D83C DFB5.
            point -= 0x10000;
            unit(0xD800 | (point >> 10));
            unit(0xDC00 | (point & 0x3FF));
        } else {
            unit(point);
        }
    }
}

}  // namespace

std::string text_body(uint8_t encoding, const std::vector<std::string>& values,
                      bool big_endian_bom) {
    std::string body(1, static_cast<char>(encoding));
    for (size_t i = 0; i < values.size(); ++i) {
        // Separates values and puts nothing after the last. UTF-16 needs two zero bytes, or the
        // units after them would be out of step.
        if (i > 0) body.append(encoding == UTF16 || encoding == UTF16BE ? 2 : 1, '\0');
        if (encoding == LATIN1) {
            for (uint32_t point : code_points(values[i]))
                body += static_cast<char>(point);
        } else if (encoding == UTF16) {
            // Each value gets its own mark, not just the first.
            body += big_endian_bom ? "\xFE\xFF" : "\xFF\xFE";
            put_utf16(body, values[i], big_endian_bom);
        } else if (encoding == UTF16BE) {
            put_utf16(body, values[i], true);
        } else {
            body += values[i];
        }
    }
    return body;
}

// `id` is written as given, so version 2 needs a three-letter one; that version also has no flags
// field, and `flags` is ignored. The size counts the body alone.
std::string id3v2_frame(int version, const std::string& id, const std::string& body,
                        uint16_t flags) {
    std::string frame = id;
    auto size = static_cast<uint32_t>(body.size());
    if (version == 2) {
        put_be(frame, size, 3);
    } else {
        if (version == 4) {
            // A body of 200 bytes is stored as 00 00 01 48 here, but as 00 00 00 C8 in version 3.
            put_syncsafe(frame, size);
        } else {
            put_be(frame, size, 4);
        }
        put_be(frame, flags, 2);
    }
    return frame + body;
}

std::string id3v2_tag(int version, const std::string& frames, size_t padding, bool unsynchronise,
                      uint32_t declared_size) {
    std::string content;
    if (unsynchronise) {
        for (size_t i = 0; i < frames.size(); ++i) {
            content += frames[i];
            auto byte = static_cast<unsigned char>(frames[i]);
            unsigned char next =
                i + 1 < frames.size() ? static_cast<unsigned char>(frames[i + 1]) : 0;
            // Puts a zero after FF where the next byte could complete a sync pattern or be taken
            // for an inserted zero: FF FE becomes FF 00 FE, and FF 00 becomes FF 00 00. An FF at
            // the very end gets one too.
            if (byte == 0xFF && (next == 0 || next >= 0xE0 || i + 1 == frames.size()))
                content += '\0';
        }
    } else {
        content = frames;
    }
    content.append(padding, '\0');
    std::string tag = "ID3";
    tag += static_cast<char>(version);
    tag += '\0';
    tag += static_cast<char>(unsynchronise ? 0x80 : 0);
    // The size covers frames and padding but not the ten header bytes. A `declared_size` of 0
    // means the real size, so a false size must be nonzero.
    put_syncsafe(tag, declared_size ? declared_size : static_cast<uint32_t>(content.size()));
    return tag + content;
}

std::string id3v1_tag(const std::string& title, const std::string& artist) {
    auto field = [](const std::string& text) {
        std::string latin1;
        for (uint32_t point : code_points(text))
            latin1 += static_cast<char>(point);
        // Pads a short text with zeros and cuts a long one, because fields are found by position.
        latin1.resize(30, '\0');
        return latin1;
    };
    // Album, year and comment stay empty. With the genre byte the tag comes to 3 + 30 + 30 + 64 +
    // 1 = 128 bytes.
    std::string tag = "TAG" + field(title) + field(artist) + std::string(30 + 4 + 30, '\0');
    tag += static_cast<char>(0xFF);  // no genre
    return tag;
}

std::string ape_tag(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body;
    for (const auto& [key, value] : items) {
        put_le(body, static_cast<uint32_t>(value.size()));
        put_le(body, 0);
        body += key;
        body += '\0';
        body += value;
    }
    std::string footer = "APETAGEX";
    put_le(footer, 2000);
    // The size includes the 32-byte footer: one item "Title" with value "A" takes 4 + 4 + 5 + 1 +
    // 1 = 15 bytes, so 47 is stored.
    put_le(footer, static_cast<uint32_t>(body.size() + 32));
    put_le(footer, static_cast<uint32_t>(items.size()));
    put_le(footer, 0);
    footer.append(8, '\0');
    return body + footer;
}

std::string mpeg_frames(int count) {
    // 128 kbit/s at 44.1 kHz, no padding: 417 bytes a frame.
    std::string frame = "\xFF\xFB\x90\x64";
    // The four header bytes are followed by 413 zeros, which puts the next header where a reader
    // expects it.
    frame.resize(417, '\0');
    std::string frames;
    for (int i = 0; i < count; ++i)
        frames += frame;
    return frames;
}

}  // namespace tag_bytes
