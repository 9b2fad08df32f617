#include "media/mpeg_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "media/file_head.h"

namespace {

// Bit rates in kbit/s by index 0..14: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I, and
// MPEG-2/2.5 layers II and III. Index 0 (free format) takes the index 1 value when no frame
// length can be measured.
constexpr int BIT_RATES[5][15] = {
    {32, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

constexpr uint32_t SAMPLING_RATES[3][3] = {
    {44100, 48000, 32000},  // MPEG-1
    {22050, 24000, 16000},  // MPEG-2
    {11025, 12000, 8000},   // MPEG-2.5
};

constexpr size_t WINDOW_SIZE = 64 * 1024;
// The longest free-format frame looked for when measuring one.
constexpr uint64_t FREE_FORMAT_REACH = 3456;
// How far the reader looks, so that every file gets its answer at once, whatever its size:
// the first frame is looked for in the first MiB of the audio, and after damage the next
// confirmed frame in the MiB that follows. Frames are walked one by one through the first
// 32 MiB; in a longer file the last MiB is walked too, and the frames between are taken at
// the average length of those walked.
constexpr uint64_t SEARCH_REACH = 1 << 20;
constexpr uint64_t WALK_REACH = 32 << 20;
constexpr uint64_t TAIL_REACH = 1 << 20;
// Tags, and RIFF chunks before the `data` chunk, looked at in a row.
constexpr int MOST_TAGS = 32;

// A window of the file: the shared head where it holds the bytes asked for, else a block of
// its own read with pread; never past `limit`.
struct ByteWindow {
    int fd = -1;
    const FileHead* head = nullptr;
    uint64_t limit = 0;
    uint64_t base = 0;
    size_t filled = 0;
    const unsigned char* data = nullptr;  // the head's bytes or `own`'s, from `base` on
    std::unique_ptr<unsigned char[]> own;
};

ByteWindow make_window(int fd, const FileHead& head, uint64_t limit) {
    ByteWindow window;
    window.fd = fd;
    window.head = &head;
    window.limit = limit;
    return window;
}

// Points at `count` bytes from `offset`, or gives nullptr when they are not all there: past
// the limit, or past the end of a file that is shorter than it was.
const unsigned char* window_view(ByteWindow& window, uint64_t offset, size_t count) {
    if (count > WINDOW_SIZE || offset > window.limit || count > window.limit - offset)
        return nullptr;
    if (window.data && offset >= window.base && offset - window.base + count <= window.filled)
        return window.data + (offset - window.base);
    if (count <= window.head->filled && offset <= window.head->filled - count) {
        window.base = 0;
        window.filled = static_cast<size_t>(std::min<uint64_t>(window.head->filled, window.limit));
        window.data = window.head->bytes.get();
        return window.data + offset;
    }
    uint64_t wanted = window.limit - offset;
    if (wanted > WINDOW_SIZE) wanted = WINDOW_SIZE;
    if (!window.own) window.own.reset(new unsigned char[WINDOW_SIZE]);
    size_t got = read_file_bytes(window.fd, offset, window.own.get(), static_cast<size_t>(wanted));
    window.base = offset;
    window.filled = got;
    window.data = window.own.get();
    if (got < count) return nullptr;
    return window.data;
}

uint32_t big_endian_32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

uint32_t little_endian_32(const unsigned char* bytes) {
    return (uint32_t{bytes[3]} << 24) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[1]} << 8) |
           uint32_t{bytes[0]};
}

// The 28-bit size of an ID3v2 tag, seven bits in each of four bytes; -1 when a byte has its
// top bit set (then it is no tag).
int64_t syncsafe_size(const unsigned char* bytes) {
    int64_t size = 0;
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] & 0x80) return -1;
        size = (size << 7) | bytes[i];
    }
    return size;
}

// The length of the ID3v2 tag whose ten header (or footer) bytes start with `magic`, or 0.
uint64_t id3v2_length(const unsigned char* bytes, const char* magic) {
    if (std::memcmp(bytes, magic, 3) != 0 || bytes[3] == 0xFF || bytes[4] == 0xFF) return 0;
    int64_t size = syncsafe_size(bytes + 6);
    if (size < 0) return 0;
    bool footer = std::memcmp(magic, "3DI", 3) == 0 || (bytes[5] & 0x10);
    return 10 + static_cast<uint64_t>(size) + (footer ? 10 : 0);
}

struct AudioSpan {
    uint64_t start = 0;
    uint64_t end = 0;
};

bool all_digits(const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    return true;
}

uint64_t decimal(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 10 + static_cast<uint64_t>(bytes[i] - '0');
    return value;
}

// A Lyrics3 v2 block ending at `end`: "LYRICSBEGIN", fields of a three-letter name, a
// five-digit length and that many bytes, then the block's six-digit length and "LYRICS200".
// Its length, or 0 unless both lengths and the fields agree.
uint64_t lyrics3v2_length(ByteWindow& file, uint64_t start, uint64_t end) {
    if (end - start < 15 + 11) return 0;
    const unsigned char* trailer = window_view(file, end - 15, 15);
    if (!trailer || std::memcmp(trailer + 6, "LYRICS200", 9) != 0 || !all_digits(trailer, 6))
        return 0;
    uint64_t size = decimal(trailer, 6);
    if (size < 11 || size > end - 15 - start) return 0;
    uint64_t begin = end - 15 - size;
    const unsigned char* head = window_view(file, begin, 11);
    if (!head || std::memcmp(head, "LYRICSBEGIN", 11) != 0) return 0;
    uint64_t field = begin + 11;
    while (field < end - 15) {
        const unsigned char* name = window_view(file, field, 8);
        if (!name || field + 8 > end - 15 || !all_digits(name + 3, 5)) return 0;
        for (int i = 0; i < 3; ++i)
            if (name[i] < 'A' || name[i] > 'Z') return 0;
        field += 8 + decimal(name + 3, 5);
    }
    return field == end - 15 ? size + 15 : 0;
}

// A Lyrics3 v1 block ending at `end`: "LYRICSBEGIN", at most 5100 bytes of lyrics, then
// "LYRICSEND". It has no length field, so its start is looked for.
uint64_t lyrics3v1_length(ByteWindow& file, uint64_t start, uint64_t end) {
    constexpr uint64_t LONGEST = 11 + 5100 + 9;
    if (end - start < 20) return 0;
    uint64_t from = end - start > LONGEST ? end - LONGEST : start;
    const unsigned char* block = window_view(file, from, static_cast<size_t>(end - from));
    if (!block || std::memcmp(block + (end - from) - 9, "LYRICSEND", 9) != 0) return 0;
    for (uint64_t at = end - from - 20 + 1; at-- > 0;)
        if (std::memcmp(block + at, "LYRICSBEGIN", 11) == 0) return end - from - at;
    return 0;
}

// The length of the tag that ends at `end`: ID3v1, APEv2 (with or without its header),
// Lyrics3 v1 or v2, or an ID3v2 tag with a footer; 0 when there is none.
uint64_t end_tag_length(ByteWindow& file, uint64_t start, uint64_t end) {
    uint64_t room = end - start;
    if (room >= 128) {
        const unsigned char* tag = window_view(file, end - 128, 3);
        if (tag && std::memcmp(tag, "TAG", 3) == 0) return 128;
    }
    if (room >= 32) {
        const unsigned char* footer = window_view(file, end - 32, 32);
        if (footer && std::memcmp(footer, "APETAGEX", 8) == 0) {
            uint64_t size = little_endian_32(footer + 12);
            uint64_t flags = little_endian_32(footer + 20);
            uint64_t total = size + ((flags & 0x80000000u) ? 32 : 0);
            if (size >= 32 && total <= room) return total;
        }
    }
    if (uint64_t total = lyrics3v2_length(file, start, end)) return total;
    if (uint64_t total = lyrics3v1_length(file, start, end)) return total;
    if (room >= 10) {
        const unsigned char* footer = window_view(file, end - 10, 10);
        uint64_t total = footer ? id3v2_length(footer, "3DI") : 0;
        if (total != 0 && total <= room) return total;
    }
    return 0;
}

// Where the audio lies: past the ID3v2 tags at the start, inside the `data` chunk of a
// RIFF/WAVE file, and before the tags at the end. Real files carry a handful of tags at
// each end, so a few dozen are looked at, however many follow.
AudioSpan find_audio(ByteWindow& file, uint64_t length) {
    AudioSpan span{0, length};
    for (int tags = 0; tags < MOST_TAGS; ++tags) {
        const unsigned char* head = window_view(file, span.start, 10);
        uint64_t tag = head ? id3v2_length(head, "ID3") : 0;
        if (tag == 0) break;
        if (tag >= length - span.start) return {length, length};
        span.start += tag;
    }
    if (const unsigned char* riff = window_view(file, span.start, 12);
        riff && std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
        uint64_t chunk = span.start + 12;
        for (int chunks = 0; chunks < MOST_TAGS; ++chunks) {
            const unsigned char* head = window_view(file, chunk, 8);
            if (!head) break;
            uint64_t size = little_endian_32(head + 4);
            uint64_t body = chunk + 8;
            if (std::memcmp(head, "data", 4) == 0)
                return {body, size < length - body ? body + size : length};
            chunk = body + size + (size & 1);
        }
        return {length, length};
    }
    for (int tags = 0; tags < MOST_TAGS; ++tags) {
        uint64_t tag = end_tag_length(file, span.start, span.end);
        if (tag == 0) break;
        span.end -= tag;
    }
    return span;
}

struct FrameHeader {
    int version = 0;  // 1, 2 or 3 (MPEG-2.5)
    int layer = 0;
    int bit_rate_index = 0;
    int bit_rate = 0;  // kbit/s from the table
    uint32_t sampling_rate = 0;
    int padding = 0;
    int channel_mode = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
};

// Decodes four header bytes; false unless the sync is there and every field is valid.
bool decode_header(const unsigned char* bytes, FrameHeader& header) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
    int version_bits = (bytes[1] >> 3) & 3;
    int layer_bits = (bytes[1] >> 1) & 3;
    int index = bytes[2] >> 4;
    int sampling_bits = (bytes[2] >> 2) & 3;
    int emphasis = bytes[3] & 3;
    if (version_bits == 1 || layer_bits == 0 || index == 15 || sampling_bits == 3 || emphasis == 2)
        return false;
    header.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 3;
    header.layer = 4 - layer_bits;
    header.bit_rate_index = index;
    int column = header.version == 1 ? header.layer - 1 : header.layer == 1 ? 3 : 4;
    header.bit_rate = BIT_RATES[column][index];
    header.sampling_rate = SAMPLING_RATES[header.version - 1][sampling_bits];
    header.padding = (bytes[2] >> 1) & 1;
    header.channel_mode = bytes[3] >> 6;
    header.copyright = (bytes[3] >> 3) & 1;
    header.original = (bytes[3] >> 2) & 1;
    header.emphasis = emphasis;
    return true;
}

bool same_stream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampling_rate == b.sampling_rate;
}

uint64_t samples_per_frame(const FrameHeader& header) {
    if (header.layer == 1) return 384;
    if (header.layer == 3 && header.version != 1) return 576;
    return 1152;
}

// Bytes per kbit/s per Hz: a frame holds factor * bit rate / sampling rate slots.
uint64_t slot_factor(const FrameHeader& header) {
    if (header.layer == 1) return 12;
    return header.layer == 3 && header.version != 1 ? 72 : 144;
}

uint64_t slot_bytes(const FrameHeader& header) {
    return header.layer == 1 ? 4 : 1;
}

// The bytes the padding bit adds to a frame: one slot, or none.
uint64_t padding_bytes(const FrameHeader& header) {
    return static_cast<uint64_t>(header.padding) * slot_bytes(header);
}

uint64_t frame_length_at(const FrameHeader& header, uint64_t bit_rate) {
    if (header.sampling_rate == 0) return 0;
    uint64_t slots = slot_factor(header) * bit_rate * 1000 / header.sampling_rate;
    return slots * slot_bytes(header) + padding_bytes(header);
}

// The stream the first frame starts: its header, bit rate and length, and for free format
// the frame length without padding, which every frame of the stream shares.
struct Stream {
    uint64_t offset = 0;
    FrameHeader header;
    uint64_t bit_rate = 0;
    uint64_t frame_length = 0;
    uint64_t free_base = 0;  // 0 unless free format with a measured length
};

uint64_t stream_frame_length(const Stream& stream, const FrameHeader& header) {
    if (stream.free_base != 0 && header.bit_rate_index == 0)
        return stream.free_base + padding_bytes(header);
    return frame_length_at(header, static_cast<uint64_t>(header.bit_rate));
}

bool header_at(ByteWindow& window, uint64_t offset, FrameHeader& header) {
    const unsigned char* bytes = window_view(window, offset, 4);
    return bytes && decode_header(bytes, header);
}

// A free-format frame's length: the distance to the next free-format header of the same
// stream, or 0 when none follows within reach. A distance counts only when the frame after
// that header ends at a third such header or at the end of the audio, so that a false sync
// inside the first frame is not taken for the second.
uint64_t measure_free_frame(ByteWindow& window, uint64_t offset, const FrameHeader& header,
                            uint64_t end) {
    uint64_t reach = end - offset < FREE_FORMAT_REACH + 4 ? end - offset : FREE_FORMAT_REACH + 4;
    const unsigned char* view = window_view(window, offset, static_cast<size_t>(reach));
    if (!view) return 0;
    // Copied, as looking at the third header may move the window.
    std::vector<unsigned char> bytes(view, view + reach);
    uint64_t padding = padding_bytes(header);
    for (uint64_t distance = 4; distance + 4 <= reach; ++distance) {
        FrameHeader next;
        if (!decode_header(bytes.data() + distance, next) || next.bit_rate_index != 0 ||
            !same_stream(header, next) || distance <= padding)
            continue;
        uint64_t after = offset + distance + distance - padding + padding_bytes(next);
        FrameHeader third;
        if (after == end || (after < end && header_at(window, after, third) &&
                             third.bit_rate_index == 0 && same_stream(header, third)))
            return distance;
    }
    return 0;
}

// Looks at a valid candidate header: works out its frame length and tells whether it is
// confirmed by a header of the same stream right after it, or by the audio ending there.
bool examine_candidate(ByteWindow& window, uint64_t offset, const FrameHeader& header, uint64_t end,
                       Stream& stream) {
    stream = Stream{};
    stream.offset = offset;
    stream.header = header;
    stream.bit_rate = static_cast<uint64_t>(header.bit_rate);
    if (header.bit_rate_index == 0) {
        uint64_t distance = measure_free_frame(window, offset, header, end);
        uint64_t padding = padding_bytes(header);
        if (distance > padding) {
            stream.free_base = distance - padding;
            stream.frame_length = distance;
            uint64_t slots = stream.free_base / slot_bytes(header);
            uint64_t per_kbit = slot_factor(header) * 1000;
            stream.bit_rate = (slots * header.sampling_rate + per_kbit / 2) / per_kbit;
            return true;
        }
    }
    stream.frame_length = frame_length_at(header, stream.bit_rate);
    if (stream.frame_length == 0) return false;
    if (stream.frame_length == end - offset) return true;
    FrameHeader next;
    return stream.frame_length < end - offset &&
           header_at(window, offset + stream.frame_length, next) && same_stream(header, next);
}

// Calls `accept` at each valid header that starts from `from` up to `to`, and gives the offset
// of the first one it takes, or `to` when it takes none. `accept` must not use `scan`.
template <typename Accept>
uint64_t find_header(ByteWindow& scan, uint64_t from, uint64_t to, Accept accept) {
    uint64_t offset = from;
    while (offset < to) {
        const unsigned char* block = window_view(scan, offset, 4);
        if (!block) break;
        uint64_t positions = scan.filled - (offset - scan.base) - 3;
        if (positions > to - offset) positions = to - offset;
        for (uint64_t i = 0; i < positions; ++i) {
            const void* hit = std::memchr(block + i, 0xFF, positions - i);
            if (!hit) break;
            i = static_cast<uint64_t>(static_cast<const unsigned char*>(hit) - block);
            FrameHeader header;
            if (decode_header(block + i, header) && accept(offset + i, header)) return offset + i;
        }
        offset += positions;
    }
    return to;
}

uint64_t search_end(uint64_t from, uint64_t end) {
    return end - from > SEARCH_REACH ? from + SEARCH_REACH : end;
}

// Finds the first frame within reach of the audio's start: the first confirmed candidate,
// else the first valid one (then `confirmed` is false).
bool find_first_frame(ByteWindow& scan, ByteWindow& probe, const AudioSpan& span, Stream& first,
                      bool& confirmed) {
    bool have_fallback = false;
    Stream fallback;
    uint64_t to = search_end(span.start, span.end);
    uint64_t found =
        find_header(scan, span.start, to, [&](uint64_t offset, const FrameHeader& header) {
            Stream candidate;
            if (examine_candidate(probe, offset, header, span.end, candidate)) {
                first = candidate;
                return true;
            }
            if (!have_fallback && candidate.frame_length != 0) {
                fallback = candidate;
                have_fallback = true;
            }
            return false;
        });
    confirmed = found < to;
    if (!confirmed && have_fallback) first = fallback;
    return confirmed || have_fallback;
}

// Whether a frame of the stream starts at `offset` (with `header`) and is confirmed by a
// header of the stream right after it, or by the audio ending there.
bool confirmed_at(ByteWindow& probe, const Stream& stream, uint64_t offset,
                  const FrameHeader& header, uint64_t end) {
    if (!same_stream(stream.header, header)) return false;
    uint64_t length = stream_frame_length(stream, header);
    if (length == 0 || length > end - offset) return false;
    FrameHeader next;
    return length == end - offset ||
           (header_at(probe, offset + length, next) && same_stream(stream.header, next));
}

// The next confirmed frame of the stream from `from` on, within reach; `end` when none.
uint64_t resync(ByteWindow& scan, ByteWindow& probe, const Stream& stream, uint64_t from,
                uint64_t end) {
    uint64_t to = search_end(from, end);
    uint64_t found = find_header(scan, from, to, [&](uint64_t offset, const FrameHeader& header) {
        return confirmed_at(probe, stream, offset, header, end);
    });
    return found < to ? found : end;
}

// The counts of a Xing, Info or VBRI header.
struct CountHeader {
    uint64_t frames = 0;
    uint64_t bytes = 0;  // 0 when the header gives none
    uint8_t vbr = 0;
};

// A Xing or Info header after the side information of the frame at `offset`, or a VBRI
// header 32 bytes after its header, with a frame count above 0. Xing and VBRI mark a VBR
// file; Info a CBR one.
bool count_header_at(ByteWindow& window, uint64_t offset, const FrameHeader& header,
                     uint64_t frame_end, CountHeader& count) {
    bool mono = header.channel_mode == 3;
    uint64_t side_info = header.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    uint64_t xing = offset + 4 + side_info;
    if (xing + 12 <= frame_end) {
        bool with_bytes = xing + 16 <= frame_end;
        const unsigned char* bytes = window_view(window, xing, with_bytes ? 16 : 12);
        uint32_t flags = bytes ? big_endian_32(bytes + 4) : 0;
        if (bytes && (std::memcmp(bytes, "Xing", 4) == 0 || std::memcmp(bytes, "Info", 4) == 0) &&
            (flags & 1) && big_endian_32(bytes + 8) > 0) {
            count.frames = big_endian_32(bytes + 8);
            count.bytes = with_bytes && (flags & 2) ? big_endian_32(bytes + 12) : 0;
            count.vbr = bytes[0] == 'X';
            return true;
        }
    }
    uint64_t vbri = offset + 36;
    if (vbri + 18 <= frame_end) {
        const unsigned char* bytes = window_view(window, vbri, 18);
        if (bytes && std::memcmp(bytes, "VBRI", 4) == 0 && big_endian_32(bytes + 14) > 0) {
            count.frames = big_endian_32(bytes + 14);
            count.bytes = big_endian_32(bytes + 10);
            count.vbr = 1;
            return true;
        }
    }
    return false;
}

uint64_t distance(uint64_t a, uint64_t b) {
    return a > b ? a - b : b - a;
}

// Whether the counts of the first frame's header fit the audio that is there: its byte count
// (taken with or without that frame, or from the file's start as some encoders write it) and
// for CBR its frames at the stream's frame length, both within two frames of the audio's
// size, and no confirmed frame right past the bytes it counts. A joined or a cut file fails.
bool count_fits(ByteWindow& probe, const Stream& first, const CountHeader& count,
                const AudioSpan& span) {
    uint64_t frame_end = first.offset + first.frame_length;
    if (frame_end > span.end) return false;
    uint64_t after = span.end - frame_end;
    if (count.bytes != 0) {
        uint64_t slack = 2 * (count.bytes / count.frames) + 4;
        if (distance(count.bytes, after) > slack &&
            distance(count.bytes, span.end - first.offset) > slack &&
            distance(count.bytes, span.end) > slack)
            return false;
        for (uint64_t counted_end : {frame_end + count.bytes, first.offset + count.bytes}) {
            FrameHeader header;
            if (counted_end < span.end && header_at(probe, counted_end, header) &&
                confirmed_at(probe, first, counted_end, header, span.end))
                return false;
        }
    } else if (count.vbr) {
        return false;  // nothing to weigh the count against
    }
    if (!count.vbr) {
        double length = first.free_base != 0 ? static_cast<double>(first.free_base)
                                             : static_cast<double>(slot_factor(first.header)) *
                                                   static_cast<double>(first.bit_rate) * 1000.0 /
                                                   first.header.sampling_rate *
                                                   static_cast<double>(slot_bytes(first.header));
        double counted = static_cast<double>(count.frames) * length;
        if (std::fabs(counted - static_cast<double>(after)) > 2 * length + 4) return false;
    }
    return true;
}

// What a frame walk found.
struct Walk {
    uint64_t frames = 0;        // audio frames
    uint64_t bytes = 0;         // the bytes of those frames
    uint64_t header_bytes = 0;  // the bytes of frames that hold a Xing, Info or VBRI header
    int bit_rate_index = -1;    // the first audio frame's
    uint8_t vbr = 0;            // 1 when the audio frames' bit rates differ
    bool stopped = false;       // it stopped at `stop` with audio left
    uint64_t next = 0;          // where it stopped then
};

// A tag in the middle of the audio, where a joined file's parts meet: an ID3v2 tag from
// `from` up to `offset` (it may start inside a frame that was cut short), or at `offset` an
// ID3v1 tag followed by a frame of the stream or an ID3v2 tag (as its 128 bytes alone say too
// little). Gives its length and sets `start`, or gives 0.
uint64_t inner_tag(ByteWindow& window, const Stream& stream, uint64_t from, uint64_t offset,
                   uint64_t end, uint64_t& start) {
    for (start = from; start <= offset; ++start) {
        const unsigned char* head = window_view(window, start, 10);
        if (!head) break;
        uint64_t tag = head[0] == 'I' ? id3v2_length(head, "ID3") : 0;
        if (tag != 0 && tag < end - start) return tag;
    }
    start = offset;
    const unsigned char* head = window_view(window, offset, 3);
    if (!head || std::memcmp(head, "TAG", 3) != 0 || end - offset < 128 + 10) return 0;
    head = window_view(window, offset + 128, 10);
    FrameHeader header;
    if (head && (id3v2_length(head, "ID3") != 0 ||
                 (decode_header(head, header) && same_stream(stream.header, header))))
        return 128;
    return 0;
}

// Walks frame by frame from `offset` towards the end of the audio. At a byte that starts no
// frame of the stream, it passes over a tag (a joined file's next part) or looks for the next
// confirmed frame, from just inside the frame before (which may have been cut short); the
// bytes passed over are not audio, and the walk ends where no frame follows. A
// frame holding a Xing, Info or VBRI header is no audio frame (a joined file has one at the
// start of each part). The last frame may be cut short by the end.
void walk_frames(ByteWindow& window, ByteWindow& scan, ByteWindow& probe, const Stream& stream,
                 uint64_t offset, uint64_t end, uint64_t stop, Walk& walk) {
    uint64_t* last_bytes = nullptr;  // where the frame just before `offset` was counted
    uint64_t last_start = 0;
    while (offset < end) {
        if (offset >= stop) {
            walk.stopped = true;
            walk.next = offset;
            return;
        }
        FrameHeader header;
        uint64_t length = 0;
        if (header_at(window, offset, header) && same_stream(stream.header, header))
            length = stream_frame_length(stream, header);
        if (length == 0) {
            // What follows is a tag or the next confirmed frame, whichever starts first; a
            // frame before that was cut short ends there.
            uint64_t from = last_bytes ? last_start + 4 : offset;
            uint64_t tag_start = 0;
            uint64_t tag = inner_tag(window, stream, from, offset, end, tag_start);
            uint64_t next = tag != 0 && tag_start == offset
                                ? offset
                                : resync(scan, probe, stream, last_bytes ? from : offset + 1, end);
            bool at_tag = tag != 0 && tag_start <= next;
            if (at_tag) next = tag_start;
            if (next < offset) *last_bytes -= offset - next;
            offset = at_tag ? next + tag : next;
            last_bytes = nullptr;
            continue;
        }
        uint64_t frame_end = length < end - offset ? offset + length : end;
        CountHeader count;
        if (count_header_at(window, offset, header, frame_end, count)) {
            last_bytes = &walk.header_bytes;
        } else {
            ++walk.frames;
            last_bytes = &walk.bytes;
            if (walk.bit_rate_index < 0)
                walk.bit_rate_index = header.bit_rate_index;
            else if (header.bit_rate_index != walk.bit_rate_index)
                walk.vbr = 1;
        }
        *last_bytes += frame_end - offset;
        last_start = offset;
        offset = frame_end;
    }
}

// Walks the whole audio from the first frame, or in a long file its first stretch and its
// last, taking the frames between at the average length of those walked.
Walk walk_audio(int fd, const FileHead& head, const Stream& first, uint64_t end) {
    ByteWindow window = make_window(fd, head, end);
    ByteWindow scan = make_window(fd, head, end);
    ByteWindow probe = make_window(fd, head, end);
    Walk walk;
    uint64_t stop = end - first.offset > WALK_REACH + TAIL_REACH ? first.offset + WALK_REACH : end;
    walk_frames(window, scan, probe, first, first.offset, end, stop, walk);
    if (!walk.stopped) return walk;

    uint64_t tail_from = end - TAIL_REACH > walk.next ? end - TAIL_REACH : walk.next;
    uint64_t tail_start = resync(scan, probe, first, tail_from, end);
    if (tail_start == end) {
        // No frame in the last MiB: the audio ends before it. Where is found by halving the
        // stretch between, as a point with a confirmed frame within reach is still audio.
        uint64_t low = walk.next;
        uint64_t high = tail_from;
        while (high - low > SEARCH_REACH) {
            uint64_t found = resync(scan, probe, first, low + (high - low) / 2, end);
            if (found < end)
                low = found;
            else
                high = low + (high - low) / 2;
        }
        tail_start = low;
    }
    Walk tail;
    walk_frames(window, scan, probe, first, tail_start, end, end, tail);
    uint64_t middle = tail_start - walk.next;
    if (walk.bytes != 0)
        walk.frames += static_cast<uint64_t>(
            std::llround(static_cast<double>(middle) * static_cast<double>(walk.frames) /
                         static_cast<double>(walk.bytes)));
    walk.frames += tail.frames;
    walk.bytes += middle + tail.bytes;
    walk.header_bytes += tail.header_bytes;
    if (tail.vbr || (tail.bit_rate_index >= 0 && walk.bit_rate_index >= 0 &&
                     tail.bit_rate_index != walk.bit_rate_index))
        walk.vbr = 1;
    if (walk.bit_rate_index < 0) walk.bit_rate_index = tail.bit_rate_index;
    walk.stopped = false;
    return walk;
}

uint32_t clamp_32(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

}  // namespace

std::string format_playing_time(uint64_t seconds) {
    uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

int read_mpeg_audio(MpegInfo& info, int fd, uint64_t file_length, const FileHead* given_head) {
    FileHead own_head;
    if (!given_head) own_head = read_file_head(fd, file_length);
    const FileHead& head = given_head ? *given_head : own_head;
    ByteWindow file = make_window(fd, head, file_length);
    AudioSpan span = find_audio(file, file_length);
    ByteWindow scan = make_window(fd, head, span.end);
    ByteWindow probe = make_window(fd, head, span.end);
    Stream first;
    bool confirmed = false;
    if (!find_first_frame(scan, probe, span, first, confirmed)) return 0;

    const FrameHeader& header = first.header;
    info.version = static_cast<int8_t>(header.version);
    info.layer = static_cast<int8_t>(header.layer);
    info.sampling_rate = header.sampling_rate;
    info.channel_mode = MPEG_CHANNEL_MODES[header.channel_mode];
    info.copyright = static_cast<uint8_t>(header.copyright);
    info.original = static_cast<uint8_t>(header.original);
    info.emphasis = MPEG_EMPHASES[header.emphasis];
    info.frame_length = clamp_32(first.frame_length);
    info.first_frame = first.offset;

    // One reading gives the frames, the bytes they take and whether the rate varies; the
    // playing time and the bit rate both follow from it.
    uint64_t frames = 0;
    uint64_t timed_bytes = 0;
    uint64_t audio_bytes = span.end - first.offset;
    uint64_t bit_rate = first.bit_rate;
    uint8_t vbr = 0;
    bool estimated = false;
    CountHeader count;
    uint64_t first_end =
        span.end - first.offset > first.frame_length ? first.offset + first.frame_length : span.end;
    if (count_header_at(probe, first.offset, header, first_end, count) &&
        count_fits(probe, first, count, span)) {
        frames = count.frames;
        vbr = count.vbr;
        timed_bytes = span.end - first.offset - first.frame_length;
    } else if (confirmed || first.offset + first.frame_length >= span.end) {
        Walk walk = walk_audio(fd, head, first, span.end);
        frames = walk.frames;
        vbr = walk.vbr;
        timed_bytes = walk.bytes;
        audio_bytes = walk.bytes + walk.header_bytes;
        if (walk.bit_rate_index > 0) {
            int column = header.version == 1 ? header.layer - 1 : header.layer == 1 ? 3 : 4;
            bit_rate = static_cast<uint64_t>(BIT_RATES[column][walk.bit_rate_index]);
        }
    } else {
        // A lone header with nothing to confirm it: the audio is taken as frames of its
        // length and bit rate.
        frames = audio_bytes / first.frame_length;
        estimated = true;
    }
    uint64_t samples = frames * samples_per_frame(header);
    uint64_t milliseconds = samples * 1000 / header.sampling_rate;
    if (estimated) milliseconds = bit_rate > 0 ? audio_bytes * 8 / bit_rate : 0;
    if (vbr && samples > 0) {
        double kbits = static_cast<double>(timed_bytes) * 8.0 / 1000.0;
        double seconds = static_cast<double>(samples) / header.sampling_rate;
        bit_rate = static_cast<uint64_t>(std::llround(kbits / seconds));
    }
    info.frame_count = clamp_32(frames);
    info.vbr = vbr;
    info.audio_bytes = audio_bytes;
    info.bit_rate = static_cast<int32_t>(bit_rate > INT32_MAX ? INT32_MAX : bit_rate);
    info.milliseconds = milliseconds;
    info.playing_time = format_playing_time(milliseconds / 1000);
    return 1;
}

int read_mpeg_header(MpegInfo& info, int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) return 0;
    return read_mpeg_audio(info, fd, static_cast<uint64_t>(status.st_size));
}
