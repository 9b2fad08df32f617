// Tags written byte by byte, so a test can make every version, encoding and kind of damage
// that a tagger would never write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tag_bytes {

// ID3v2 text encodings, as the frame's first byte.
enum Encoding : uint8_t { LATIN1 = 0, UTF16 = 1, UTF16BE = 2, UTF8 = 3 };

// A text frame's body: the encoding byte and the values (UTF-8 in `values`, written in the
// encoding; UTF-16 with a little-endian byte order mark unless `big_endian_bom`), each value
// ended by a terminator but the last.
std::string text_body(uint8_t encoding, const std::vector<std::string>& values,
                      bool big_endian_bom = false);

// An ID3v2 frame of `version` (2, 3 or 4): its 3- or 4-letter id, size and flags.
std::string id3v2_frame(int version, const std::string& id, const std::string& body,
                        uint16_t flags = 0);

// A whole ID3v2 tag with these frames and `padding` zero bytes; `unsynchronise` applies
// the unsynchronisation scheme to the frames and sets the header's flag; `declared_size`
// (when not 0) is written as the tag's size in place of the true one.
std::string id3v2_tag(int version, const std::string& frames, size_t padding = 0,
                      bool unsynchronise = false, uint32_t declared_size = 0);

// An ID3v1 tag (128 bytes): Latin-1 title and artist, cut to 30 bytes.
std::string id3v1_tag(const std::string& title, const std::string& artist);

// An APEv2 tag with a footer: items (key, UTF-8 value).
std::string ape_tag(const std::vector<std::pair<std::string, std::string>>& items);

// A few MPEG-1 layer III frames of silence (128 kbit/s, 44.1 kHz), so a file is audio.
std::string mpeg_frames(int count = 8);

}  // namespace tag_bytes
