// TagLib's atom reader takes a TagLib::File, which it names as `File` before any
// MP4::File is declared: its header comes first.
#include <taglib/mp4atom.h>
// clang-format off
#include "media/format_fields.h"
// clang-format on

#include <taglib/mp4file.h>
#include <taglib/tiostream.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "media/file_head.h"

namespace {

// The tail looked at for FLAC's last frame: longer than the longest frame of common streams.
constexpr uint64_t FLAC_TAIL_BYTES = 256 * 1024;
// The tail looked at for Ogg's last page: a page holds at most 65,307 bytes.
constexpr uint64_t OGG_TAIL_BYTES = 128 * 1024;
constexpr int MOST_BLOCKS = 1024;
// The longest stsd box read for the AudioSpecificConfig.
constexpr uint64_t MOST_STSD_BYTES = 64 * 1024;

uint32_t big_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

uint32_t little_endian(const unsigned char* bytes, int count) {
    uint32_t value = 0;
    for (int i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

uint8_t crc8(const unsigned char* bytes, size_t count) {
    uint8_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// A FLAC frame header at `p` (`room` bytes there): its frame or sample number and its block
// size, checked by its CRC-8.
bool flac_frame_header(const unsigned char* p, size_t room, uint64_t& number, uint32_t& block,
                       bool& variable) {
    if (room < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    variable = p[1] & 1;
    int block_code = p[2] >> 4;
    int rate_code = p[2] & 15;
    int channels = p[3] >> 4;
    int sample_size = (p[3] >> 1) & 7;
    if (block_code == 0 || rate_code == 15 || channels > 10 || sample_size == 3 || (p[3] & 1))
        return false;
    // The number is coded as UTF-8 is, in up to seven bytes.
    int ones = std::countl_one(p[4]);
    if (ones == 1 || ones == 8) return false;
    int extra = ones == 0 ? 0 : ones - 1;
    number = extra == 0 ? p[4] : p[4] & (0x3F >> extra);
    size_t at = 5;
    for (int i = 0; i < extra; ++i, ++at) {
        if (at >= room || (p[at] & 0xC0) != 0x80) return false;
        number = (number << 6) | (p[at] & 0x3F);
    }
    if (block_code == 1) {
        block = 192;
    } else if (block_code <= 5) {
        block = 576u << (block_code - 2);
    } else if (block_code >= 8) {
        block = 256u << (block_code - 8);
    } else {
        int bytes = block_code == 6 ? 1 : 2;
        if (at + static_cast<size_t>(bytes) > room) return false;
        block = big_endian(p + at, bytes) + 1;
        at += static_cast<size_t>(bytes);
    }
    if (rate_code >= 12) at += rate_code == 12 ? 1 : 2;
    return at < room && crc8(p, at) == p[at];
}

}  // namespace

uint64_t samples_to_milliseconds(uint64_t samples, uint32_t rate) {
    return rate == 0 ? 0 : samples / rate * 1000 + samples % rate * 1000 / rate;
}

uint64_t read_bytes_at(int fd, uint64_t offset, unsigned char* bytes, uint64_t count) {
    return read_file_bytes(fd, offset, bytes, static_cast<size_t>(count));
}

bool read_flac_layout(int fd, uint64_t size, FlacLayout& layout) {
    unsigned char head[10];
    uint64_t at = 0;
    if (read_bytes_at(fd, 0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0) {
        uint64_t tag = 0;
        for (int i = 6; i < 10; ++i)
            tag = (tag << 7) | (head[i] & 0x7F);
        at = 10 + tag + ((head[5] & 0x10) ? 10 : 0);
    }
    if (read_bytes_at(fd, at, head, 4) != 4 || std::memcmp(head, "fLaC", 4) != 0) return false;
    at += 4;
    for (int blocks = 0; blocks < MOST_BLOCKS && at < size; ++blocks) {
        unsigned char block[8];
        if (read_bytes_at(fd, at, block, 8) != 8) return false;
        uint32_t length = big_endian(block + 1, 3);
        if ((block[0] & 0x7F) == 0 && length >= 34) layout.max_block = big_endian(block + 6, 2);
        at += 4 + length;
        if (block[0] & 0x80) break;
    }
    layout.audio_start = at < size ? at : size;
    return true;
}

uint64_t flac_samples_by_last_frame(int fd, uint64_t size, const FlacLayout& layout) {
    if (size <= layout.audio_start) return 0;
    uint64_t from =
        size - layout.audio_start > FLAC_TAIL_BYTES ? size - FLAC_TAIL_BYTES : layout.audio_start;
    std::vector<unsigned char> tail(size - from);
    tail.resize(read_bytes_at(fd, from, tail.data(), tail.size()));
    for (size_t i = tail.size(); i-- > 0;) {
        uint64_t number = 0;
        uint32_t block = 0;
        bool variable = false;
        if (!flac_frame_header(tail.data() + i, tail.size() - i, number, block, variable)) continue;
        if (variable) return number + block;
        if (layout.max_block == 0) return 0;
        return number * layout.max_block + block;
    }
    return 0;
}

uint64_t ogg_last_granule(int fd, uint64_t size) {
    constexpr size_t PAGE_HEADER = 27;
    uint64_t from = size > OGG_TAIL_BYTES ? size - OGG_TAIL_BYTES : 0;
    std::vector<unsigned char> tail(size - from);
    tail.resize(read_bytes_at(fd, from, tail.data(), tail.size()));
    for (size_t i = tail.size() >= PAGE_HEADER ? tail.size() - PAGE_HEADER + 1 : 0; i-- > 0;) {
        const unsigned char* page = tail.data() + i;
        if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
            continue;
        // The page must be whole: its segment table and the segments it counts.
        size_t segments = page[26];
        if (i + PAGE_HEADER + segments > tail.size()) continue;
        size_t body = 0;
        for (size_t k = 0; k < segments; ++k)
            body += page[PAGE_HEADER + k];
        if (i + PAGE_HEADER + segments + body > tail.size()) continue;
        uint64_t granule = 0;
        for (int k = 8; k-- > 0;)
            granule = (granule << 8) | page[6 + k];
        if (granule == UINT64_MAX) continue;  // no packet ends on this page
        return granule >> 63 ? 0 : granule;
    }
    return 0;
}

namespace {

// Reads a descriptor's length (one to four bytes of seven bits each).
bool descriptor_length(const TagLib::ByteVector& data, unsigned& at, unsigned& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= data.size()) return false;
        auto byte = static_cast<unsigned char>(data[at++]);
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return true;
    }
    return true;
}

// The bits of an AudioSpecificConfig, read from the top.
struct BitReader {
    const TagLib::ByteVector& data;
    unsigned byte;
    unsigned end;
    unsigned bit = 0;
    bool failed = false;
    unsigned take(int count) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (byte >= end) {
                failed = true;
                return 0;
            }
            value = (value << 1) | ((static_cast<unsigned char>(data[byte]) >> (7 - bit)) & 1);
            if (++bit == 8) {
                bit = 0;
                ++byte;
            }
        }
        return value;
    }
};

// Channels by channel configuration (ISO 14496-3); 0 where a PCE decides.
constexpr int CONFIG_CHANNELS[16] = {0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0};

int esds_channels(const TagLib::ByteVector& data, unsigned esds) {
    unsigned at = esds + 8;  // past the name and the version and flags
    unsigned length = 0;
    if (at >= data.size() || static_cast<unsigned char>(data[at++]) != 3) return 0;
    if (!descriptor_length(data, at, length) || at + 3 > data.size()) return 0;
    auto flags = static_cast<unsigned char>(data[at + 2]);
    at += 3;
    if (flags & 0x80) at += 2;
    if ((flags & 0x40) && at < data.size()) at += 1 + static_cast<unsigned char>(data[at]);
    if (flags & 0x20) at += 2;
    if (at >= data.size() || static_cast<unsigned char>(data[at++]) != 4) return 0;
    if (!descriptor_length(data, at, length)) return 0;
    at += 13;
    if (at >= data.size() || static_cast<unsigned char>(data[at++]) != 5) return 0;
    if (!descriptor_length(data, at, length)) return 0;
    unsigned end = at + length < data.size() ? at + length : data.size();
    BitReader bits{data, at, end};
    if (bits.take(5) == 31) bits.take(6);
    if (bits.take(4) == 15) bits.take(24);
    unsigned config = bits.take(4);
    return bits.failed ? 0 : CONFIG_CHANNELS[config];
}

}  // namespace

int mp4_stream_channels(TagLib::MP4::File& file) {
    TagLib::MP4::Atoms atoms(&file);
    TagLib::MP4::Atom* moov = atoms.find("moov");
    if (!moov) return 0;
    for (TagLib::MP4::Atom* trak : moov->children) {
        if (trak->name != "trak") continue;
        TagLib::MP4::Atom* stsd = trak->find("mdia", "minf", "stbl", "stsd");
        if (!stsd || stsd->length <= 0) continue;
        file.seek(stsd->offset);
        auto wanted = static_cast<uint64_t>(stsd->length);
        TagLib::ByteVector data =
            file.readBlock(wanted < MOST_STSD_BYTES ? wanted : MOST_STSD_BYTES);
        if (data.size() < 24 || data.mid(20, 4) != "mp4a") continue;  // the first entry's type
        int esds = data.find("esds");
        if (esds < 0) continue;
        return esds_channels(data, static_cast<unsigned>(esds));
    }
    return 0;
}

uint64_t mp4_media_bytes(TagLib::MP4::File& file) {
    TagLib::MP4::Atoms atoms(&file);
    uint64_t bytes = 0;
    for (TagLib::MP4::Atom* atom : atoms.atoms)
        if (atom->name == "mdat" && atom->length > 8)
            bytes += static_cast<uint64_t>(atom->length) - 8;
    return bytes;
}

namespace {

// The GUIDs of the ASF objects whose counts TagLib follows, as they stand in the file.
constexpr unsigned char ASF_HEADER[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char ASF_CONTENT_DESCRIPTION[16] = {
    0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char ASF_EXTENDED_CONTENT_DESCRIPTION[16] = {
    0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr unsigned char ASF_HEADER_EXTENSION[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr unsigned char ASF_METADATA[16] = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                                            0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr unsigned char ASF_METADATA_LIBRARY[16] = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                                    0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};
constexpr uint64_t ASF_OBJECT_HEAD = 24;  // GUID and 64-bit size
constexpr uint64_t ASF_HEADER_HEAD = 30;  // and the object count and two reserved bytes
// Real headers hold a dozen objects and tags of some MiB (cover art) at most.
constexpr uint64_t MOST_ASF_OBJECTS = 4096;
constexpr uint64_t MOST_ASF_BODY = 64 << 20;

uint64_t little_endian_64(const unsigned char* bytes) {
    return uint64_t{little_endian(bytes + 4, 4)} << 32 | little_endian(bytes, 4);
}

bool is_guid(const unsigned char* bytes, const unsigned char (&guid)[16]) {
    return std::memcmp(bytes, guid, 16) == 0;
}

// Whether an object body's count of attributes lie inside it: the extended content
// description's (name length, name, type, value length, value), or a metadata object's
// (language or reserved, stream, name length, type, 32-bit value length, name, value).
bool asf_attributes_fit(const unsigned char* body, uint64_t size, bool metadata) {
    if (size < 2) return false;
    uint64_t count = little_endian(body, 2);
    uint64_t at = 2;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t head = metadata ? 12 : 6;
        if (size - at < head) return false;
        uint64_t name = little_endian(body + at + (metadata ? 4 : 0), 2);
        if (!metadata && name > size - at - head) return false;
        uint64_t value =
            metadata ? little_endian(body + at + 8, 4) : little_endian(body + at + 2 + name + 2, 2);
        at += head;
        if (name > size - at || value > size - at - name) return false;
        at += name + value;
    }
    return true;
}

// Whether the objects in `size` bytes of `body` lie inside it, and the counts of those TagLib
// follows inside each: `count` objects, or as many as fill it exactly when `count` is 0.
bool asf_objects_fit(const unsigned char* body, uint64_t size, uint64_t count);

bool asf_object_fits(const unsigned char* object, uint64_t size) {
    const unsigned char* body = object + ASF_OBJECT_HEAD;
    uint64_t length = size - ASF_OBJECT_HEAD;
    if (is_guid(object, ASF_CONTENT_DESCRIPTION)) {
        if (length < 10) return false;
        uint64_t texts = 0;
        for (int i = 0; i < 5; ++i)
            texts += little_endian(body + 2 * i, 2);
        return texts <= length - 10;
    }
    if (is_guid(object, ASF_EXTENDED_CONTENT_DESCRIPTION))
        return asf_attributes_fit(body, length, false);
    if (is_guid(object, ASF_METADATA) || is_guid(object, ASF_METADATA_LIBRARY))
        return asf_attributes_fit(body, length, true);
    if (is_guid(object, ASF_HEADER_EXTENSION)) {
        // A reserved GUID and 16 bits, then the 32-bit size of the objects inside.
        if (length < 22) return false;
        uint64_t inner = little_endian(body + 18, 4);
        return inner <= length - 22 && asf_objects_fit(body + 22, inner, 0);
    }
    return true;
}

bool asf_objects_fit(const unsigned char* body, uint64_t size, uint64_t count) {
    uint64_t at = 0;
    for (uint64_t i = 0; count == 0 ? at < size : i < count; ++i) {
        if (i == MOST_ASF_OBJECTS || size - at < ASF_OBJECT_HEAD) return false;
        uint64_t length = little_endian_64(body + at + 16);
        if (length < ASF_OBJECT_HEAD || length > size - at) return false;
        if (!asf_object_fits(body + at, length)) return false;
        at += length;
    }
    return true;
}

bool asf_header_fits_from_start(TagLib::IOStream& stream) {
    TagLib::ByteVector head = stream.readBlock(ASF_HEADER_HEAD);
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() < 16 || !is_guid(bytes, ASF_HEADER)) return true;
    if (head.size() < ASF_HEADER_HEAD) return false;
    uint64_t size = little_endian_64(bytes + 16);
    uint64_t count = little_endian(bytes + 24, 4);
    if (size < ASF_HEADER_HEAD || size > static_cast<uint64_t>(stream.length()) ||
        size - ASF_HEADER_HEAD > MOST_ASF_BODY)
        return false;
    // Read through the stream TagLib reads next, so the header is read once.
    TagLib::ByteVector body = stream.readBlock(static_cast<unsigned long>(size - ASF_HEADER_HEAD));
    if (body.size() != size - ASF_HEADER_HEAD) return false;
    return count == 0 ||
           asf_objects_fit(reinterpret_cast<const unsigned char*>(body.data()), body.size(), count);
}

}  // namespace

bool asf_header_fits(TagLib::IOStream& stream) {
    stream.seek(0);
    bool fits = asf_header_fits_from_start(stream);
    stream.seek(0);
    return fits;
}

bool read_wav_layout(int fd, uint64_t size, WavLayout& layout) {
    unsigned char head[12];
    if (read_bytes_at(fd, 0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool have_format = false;
    uint64_t at = 12;
    for (int chunks = 0; chunks < MOST_BLOCKS && at + 8 <= size; ++chunks) {
        unsigned char chunk[24];
        if (read_bytes_at(fd, at, chunk, 8) != 8) break;
        uint64_t length = little_endian(chunk + 4, 4);
        uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            if (read_bytes_at(fd, body, chunk + 8, 16) != 16) return false;
            layout.format = static_cast<uint16_t>(little_endian(chunk + 8, 2));
            layout.channels = static_cast<uint16_t>(little_endian(chunk + 10, 2));
            layout.sampling_rate = little_endian(chunk + 12, 4);
            layout.bytes_per_second = little_endian(chunk + 16, 4);
            layout.block_align = static_cast<uint16_t>(little_endian(chunk + 20, 2));
            layout.bits_per_sample = static_cast<uint16_t>(little_endian(chunk + 22, 2));
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A stream's header states 0 (or more than the file holds): the data runs to the end.
            layout.data_bytes = length != 0 && length < size - body ? length : size - body;
            return have_format;
        }
        at = body + length + (length & 1);
    }
    return false;
}

bool wav_facts(const WavLayout& layout, AudioFacts& facts) {
    if (layout.sampling_rate == 0 || layout.channels == 0 || layout.bytes_per_second == 0)
        return false;
    facts.format = FORMAT_WAV;
    facts.sampling_rate = layout.sampling_rate;
    facts.channels = layout.channels;
    facts.bits_per_sample = layout.bits_per_sample;
    facts.bit_rate = static_cast<int32_t>((uint64_t{layout.bytes_per_second} * 8 + 500) / 1000);
    if (layout.block_align != 0 &&
        (layout.format == 1 || layout.format == 3 || layout.format == 0xFFFE)) {
        facts.milliseconds =
            samples_to_milliseconds(layout.data_bytes / layout.block_align, layout.sampling_rate);
    } else {
        facts.milliseconds = layout.data_bytes * 1000 / layout.bytes_per_second;
    }
    return true;
}
