/*
 * Turns a MediaFile into one byte string and back for a row of the file cache. The encoder appends
 * the fields one after another with no names or separators, so the order of its calls is the
 * layout and the decoders must take the fields in that same order. Reading goes through a
 * RecordReader, which eats bytes from the front and remembers a fault, so a decoder can read
 * straight through and check once at the end.
 */
#include "cache/cache_record.h"

#include <cstdint>
#include <cstring>

namespace {

// Numbers go as LEB128, signed ones zigzagged first: most fields are small and take a byte.
void put_unsigned(std::string& bytes, uint64_t value) {
    // Seven bits go in each byte, lowest first, with the top bit set while more follow: 300 is
    // written as 0xAC 0x02.
    while (value >= 0x80) {
        bytes += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes += static_cast<char>(value);
}

// The sign moves to the lowest bit, so small negative numbers stay short too: 2 becomes 4 and -3
// becomes 5.
void put_signed(std::string& bytes, int64_t value) {
    put_unsigned(bytes, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

void put_text(std::string& bytes, std::string_view text) {
    put_unsigned(bytes, text.size());
    bytes.append(text);
}

// A small code for a text of the MPEG reader's table, 0 for its empty default.
uint64_t text_code(const char* text, const char* const (&table)[4]) {
    // The code is the index plus one. A text the table lacks also gets 0, so it reads back as
    // empty.
    for (int i = 0; i < 4; ++i)
        if (table[i][0] != '\0' && std::strcmp(text, table[i]) == 0) return i + 1;
    return 0;
}

// Once `sound` is false it stays false, and from then on the numbers read with a range come back
// as 0 and the texts as empty.
struct RecordReader {
    std::string_view bytes;
    bool sound = true;

    uint64_t next_unsigned() {
        uint64_t value = 0;
        // Shifts 0 to 63 in steps of 7 allow ten bytes, the most a 64-bit value takes.
        for (int shift = 0; shift < 64; shift += 7) {
            if (bytes.empty()) break;
            auto byte = static_cast<uint8_t>(bytes.front());
            bytes.remove_prefix(1);
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return value;
        }
        sound = false;  // cut short, or longer than any 64-bit number
        return 0;
    }
    uint64_t in(uint64_t high) {
        uint64_t value = next_unsigned();
        if (value > high) sound = false;
        return sound ? value : 0;
    }
    int64_t signed_in(int64_t low, int64_t high) {
        uint64_t zigzag = next_unsigned();
        // The lowest bit is spread to all ones or all zeros: 5 gives 2 xor -1, which is -3.
        auto value = static_cast<int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
        if (value < low || value > high) sound = false;
        return sound ? value : 0;
    }
    // The view points into the record's bytes and is valid only as long as they are.
    std::string_view text_view() {
        uint64_t size = next_unsigned();
        if (!sound || size > bytes.size()) {
            sound = false;
            return {};
        }
        std::string_view value = bytes.substr(0, size);
        bytes.remove_prefix(size);
        return value;
    }
    std::string text() { return std::string(text_view()); }
    const char* table_text(const char* const (&table)[4]) {
        uint64_t code = in(4);
        return code == 0 ? "" : table[code - 1];
    }
};

}  // namespace

// A change of fields or order here needs the same change in the decoders, and a higher
// SCHEMA_VERSION in file_cache.cpp so that caches of the old layout are rebuilt.
void encode_cache_record(const MediaFile& file, std::string& bytes) {
    const AudioFacts& facts = file.facts;
    const MpegInfo& mpeg = facts.mpeg;
    put_unsigned(bytes, file.tags_state);
    put_text(bytes, file.tags.title);
    put_text(bytes, file.tags.artist);
    put_unsigned(bytes, file.facts_state);
    put_unsigned(bytes, facts.format);
    put_signed(bytes, facts.bit_rate);
    put_unsigned(bytes, facts.sampling_rate);
    put_unsigned(bytes, facts.channels);
    put_unsigned(bytes, facts.bits_per_sample);
    put_unsigned(bytes, facts.milliseconds);
    put_unsigned(bytes, static_cast<uint64_t>(mpeg.version));
    put_unsigned(bytes, static_cast<uint64_t>(mpeg.layer));
    put_unsigned(bytes, text_code(mpeg.channel_mode, MPEG_CHANNEL_MODES));
    put_unsigned(bytes, text_code(mpeg.emphasis, MPEG_EMPHASES));
    put_unsigned(bytes, mpeg.copyright);
    put_unsigned(bytes, mpeg.original);
    put_signed(bytes, mpeg.bit_rate);
    put_unsigned(bytes, mpeg.frame_count);
    put_unsigned(bytes, mpeg.sampling_rate);
    put_unsigned(bytes, mpeg.vbr);
    put_unsigned(bytes, mpeg.frame_length);
    put_unsigned(bytes, mpeg.first_frame);
    put_unsigned(bytes, mpeg.audio_bytes);
    put_unsigned(bytes, mpeg.milliseconds);
    put_text(bytes, mpeg.playing_time);
}

namespace {

// The states and the tags come first, so they can be read without the rest.
void decode_tags(RecordReader& record, MediaFile& file) {
    file.tags_state = static_cast<ReadState>(record.in(READ_DONE));
    file.tags.title = record.text();
    file.tags.artist = record.text();
    file.facts_state = static_cast<ReadState>(record.in(READ_DONE));
}

}  // namespace

void decode_cache_record_tags(std::string_view bytes, MediaFile& file) {
    RecordReader record{bytes};
    decode_tags(record, file);
}

bool cache_record_tags(std::string_view bytes, std::string_view& title, std::string_view& artist) {
    RecordReader record{bytes};
    // Both texts are read whatever the state is, so the views are set even when the result is
    // false.
    bool read = record.in(READ_DONE) == READ_DONE;
    title = record.text_view();
    artist = record.text_view();
    return read && record.sound;
}

// Fields are stored as they are read, so after a false result `file` is partly overwritten and
// must not be used.
bool decode_cache_record(std::string_view bytes, MediaFile& file) {
    RecordReader record{bytes};
    decode_tags(record, file);
    AudioFacts& facts = file.facts;
    facts.format = static_cast<AudioFormat>(record.in(AUDIO_FORMAT_COUNT - 1));
    facts.bit_rate = static_cast<int32_t>(record.signed_in(INT32_MIN, INT32_MAX));
    facts.sampling_rate = static_cast<uint32_t>(record.in(UINT32_MAX));
    facts.channels = static_cast<uint16_t>(record.in(UINT16_MAX));
    facts.bits_per_sample = static_cast<uint16_t>(record.in(UINT16_MAX));
    facts.milliseconds = record.in(INT64_MAX);
    MpegInfo& mpeg = facts.mpeg;
    mpeg.version = static_cast<int8_t>(record.in(3));
    mpeg.layer = static_cast<int8_t>(record.in(3));
    mpeg.channel_mode = record.table_text(MPEG_CHANNEL_MODES);
    // Code 3 would be the reserved emphasis, which the reader refuses.
    uint64_t emphasis = record.in(4);
    if (emphasis == 3) record.sound = false;
    // The test of `sound` keeps code 3 from fetching its table entry. After an earlier fault the
    // code is 0, so the index cannot wrap below zero.
    mpeg.emphasis = emphasis == 0 || !record.sound ? "" : MPEG_EMPHASES[emphasis - 1];
    mpeg.copyright = static_cast<uint8_t>(record.in(1));
    mpeg.original = static_cast<uint8_t>(record.in(1));
    mpeg.bit_rate = static_cast<int32_t>(record.signed_in(INT32_MIN, INT32_MAX));
    mpeg.frame_count = static_cast<uint32_t>(record.in(UINT32_MAX));
    mpeg.sampling_rate = static_cast<uint32_t>(record.in(UINT32_MAX));
    mpeg.vbr = static_cast<uint8_t>(record.in(1));
    mpeg.frame_length = static_cast<uint32_t>(record.in(UINT32_MAX));
    mpeg.first_frame = record.in(INT64_MAX);
    mpeg.audio_bytes = record.in(INT64_MAX);
    mpeg.milliseconds = record.in(INT64_MAX);
    mpeg.playing_time = record.text();
    file.error = 0;
    // Bytes left over mean another layout, even when each field was in range.
    return record.sound && record.bytes.empty();
}
