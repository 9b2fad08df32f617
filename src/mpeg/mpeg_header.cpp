#include "mpeg/mpeg_header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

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

constexpr const char* CHANNEL_MODES[4] = {"Stereo", "Joint Stereo", "Dual Channel",
                                          "Single Channel"};
constexpr const char* EMPHASES[4] = {"None", "50/15 ms", "", "CCIT J.17"};

constexpr size_t WINDOW_SIZE = 64 * 1024;
// The longest free-format frame looked for when measuring one.
constexpr uint64_t FREE_FORMAT_REACH = 3456;

// A window of the file read with pread: the file is read in large blocks, and never past
// `limit`.
struct ByteWindow {
    int fd = -1;
    uint64_t limit = 0;
    uint64_t base = 0;
    size_t filled = 0;
    std::vector<unsigned char> bytes;
};

ByteWindow make_window(int fd, uint64_t limit) {
    ByteWindow window;
    window.fd = fd;
    window.limit = limit;
    window.bytes.resize(WINDOW_SIZE);
    return window;
}

// Points at `count` bytes from `offset`, or gives nullptr when they are not all there: past
// the limit, or past the end of a file that is shorter than it was.
const unsigned char* window_view(ByteWindow& window, uint64_t offset, size_t count) {
    if (count > WINDOW_SIZE || offset > window.limit || count > window.limit - offset)
        return nullptr;
    if (offset >= window.base && offset - window.base + count <= window.filled)
        return window.bytes.data() + (offset - window.base);
    uint64_t wanted = window.limit - offset;
    if (wanted > WINDOW_SIZE) wanted = WINDOW_SIZE;
    size_t got = 0;
    while (got < wanted) {
        ssize_t n = pread(window.fd, window.bytes.data() + got, wanted - got,
                          static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    window.base = offset;
    window.filled = got;
    if (got < count) return nullptr;
    return window.bytes.data();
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

// Where the audio lies: past the ID3v2 tags at the start, inside the `data` chunk of a
// RIFF/WAVE file, and before the ID3v1, APEv2 and ID3v2 tags at the end.
AudioSpan find_audio(ByteWindow& file, uint64_t length) {
    AudioSpan span{0, length};
    while (const unsigned char* head = window_view(file, span.start, 10)) {
        uint64_t tag = id3v2_length(head, "ID3");
        if (tag == 0) break;
        if (tag >= length - span.start) return {length, length};
        span.start += tag;
    }
    if (const unsigned char* riff = window_view(file, span.start, 12);
        riff && std::memcmp(riff, "RIFF", 4) == 0 && std::memcmp(riff + 8, "WAVE", 4) == 0) {
        uint64_t chunk = span.start + 12;
        while (const unsigned char* head = window_view(file, chunk, 8)) {
            uint64_t size = little_endian_32(head + 4);
            uint64_t body = chunk + 8;
            if (std::memcmp(head, "data", 4) == 0)
                return {body, size < length - body ? body + size : length};
            chunk = body + size + (size & 1);
        }
        return {length, length};
    }
    for (;;) {
        uint64_t room = span.end - span.start;
        if (room >= 128) {
            const unsigned char* tag = window_view(file, span.end - 128, 3);
            if (tag && std::memcmp(tag, "TAG", 3) == 0) {
                span.end -= 128;
                continue;
            }
        }
        if (room >= 32) {
            const unsigned char* footer = window_view(file, span.end - 32, 32);
            if (footer && std::memcmp(footer, "APETAGEX", 8) == 0) {
                uint64_t size = little_endian_32(footer + 12);
                uint64_t flags = little_endian_32(footer + 20);
                uint64_t total = size + ((flags & 0x80000000u) ? 32 : 0);
                if (size >= 32 && total <= room) {
                    span.end -= total;
                    continue;
                }
            }
        }
        if (room >= 10) {
            const unsigned char* footer = window_view(file, span.end - 10, 10);
            uint64_t total = footer ? id3v2_length(footer, "3DI") : 0;
            if (total != 0 && total <= room) {
                span.end -= total;
                continue;
            }
        }
        return span;
    }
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

uint64_t frame_length_at(const FrameHeader& header, uint64_t bit_rate) {
    if (header.sampling_rate == 0) return 0;
    uint64_t slots = slot_factor(header) * bit_rate * 1000 / header.sampling_rate;
    return (slots + static_cast<uint64_t>(header.padding)) * slot_bytes(header);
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
        return stream.free_base + static_cast<uint64_t>(header.padding) * slot_bytes(header);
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
    uint64_t padding = static_cast<uint64_t>(header.padding) * slot_bytes(header);
    for (uint64_t distance = 4; distance + 4 <= reach; ++distance) {
        FrameHeader next;
        if (!decode_header(bytes.data() + distance, next) || next.bit_rate_index != 0 ||
            !same_stream(header, next) || distance <= padding)
            continue;
        uint64_t after = offset + distance + distance - padding +
                         static_cast<uint64_t>(next.padding) * slot_bytes(next);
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
        uint64_t padding = static_cast<uint64_t>(header.padding) * slot_bytes(header);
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

// Finds the first frame: the first confirmed candidate, else the first valid one.
bool find_first_frame(ByteWindow& scan, ByteWindow& probe, const AudioSpan& span, Stream& first) {
    bool have_fallback = false;
    Stream fallback;
    uint64_t offset = span.start;
    while (offset + 4 <= span.end) {
        const unsigned char* block = window_view(scan, offset, 4);
        if (!block) break;
        size_t positions = scan.filled - static_cast<size_t>(offset - scan.base) - 3;
        for (size_t i = 0; i < positions; ++i) {
            const void* hit = std::memchr(block + i, 0xFF, positions - i);
            if (!hit) break;
            i = static_cast<size_t>(static_cast<const unsigned char*>(hit) - block);
            FrameHeader header;
            if (!decode_header(block + i, header)) continue;
            Stream candidate;
            if (examine_candidate(probe, offset + i, header, span.end, candidate)) {
                first = candidate;
                return true;
            }
            if (!have_fallback && candidate.frame_length != 0) {
                fallback = candidate;
                have_fallback = true;
            }
        }
        offset += positions;
    }
    if (have_fallback) first = fallback;
    return have_fallback;
}

struct FrameTally {
    uint64_t frames = 0;
    uint8_t vbr = 0;
    uint64_t timed_start = 0;  // where the frames that are counted begin
};

// A Xing or Info header after the side information, or a VBRI header 32 bytes in, with a
// frame count above 0. Xing and VBRI mark a VBR file; Info a CBR one.
bool read_frame_count_header(ByteWindow& window, const Stream& stream, uint64_t end,
                             FrameTally& tally) {
    const FrameHeader& header = stream.header;
    bool mono = header.channel_mode == 3;
    uint64_t side_info = header.version == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    uint64_t frame_end = stream.offset + stream.frame_length;
    if (frame_end > end) frame_end = end;
    uint64_t xing = stream.offset + 4 + side_info;
    if (xing + 12 <= frame_end) {
        const unsigned char* bytes = window_view(window, xing, 12);
        if (bytes && (std::memcmp(bytes, "Xing", 4) == 0 || std::memcmp(bytes, "Info", 4) == 0) &&
            (big_endian_32(bytes + 4) & 1) && big_endian_32(bytes + 8) > 0) {
            tally.frames = big_endian_32(bytes + 8);
            tally.vbr = bytes[0] == 'X';
            tally.timed_start = frame_end;
            return true;
        }
    }
    uint64_t vbri = stream.offset + 36;
    if (vbri + 18 <= frame_end) {
        const unsigned char* bytes = window_view(window, vbri, 18);
        if (bytes && std::memcmp(bytes, "VBRI", 4) == 0 && big_endian_32(bytes + 14) > 0) {
            tally.frames = big_endian_32(bytes + 14);
            tally.vbr = 1;
            tally.timed_start = frame_end;
            return true;
        }
    }
    return false;
}

// Walks the frames header by header to the end of the audio; false when the chain breaks
// before it (the last frame may be cut short by the end).
bool walk_frames(ByteWindow& window, const Stream& stream, uint64_t end, FrameTally& tally) {
    tally.timed_start = stream.offset;
    uint64_t offset = stream.offset;
    while (offset < end) {
        FrameHeader header;
        if (!header_at(window, offset, header) || !same_stream(stream.header, header)) return false;
        uint64_t length = stream_frame_length(stream, header);
        if (length == 0) return false;
        if (header.bit_rate_index != stream.header.bit_rate_index) tally.vbr = 1;
        ++tally.frames;
        offset += length;
    }
    return true;
}

uint32_t clamp_32(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

}  // namespace

std::string format_playing_time(uint64_t seconds) {
    uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

int read_mpeg_audio(MpegInfo& info, int fd, uint64_t file_length) {
    ByteWindow file = make_window(fd, file_length);
    AudioSpan span = find_audio(file, file_length);
    ByteWindow scan = make_window(fd, span.end);
    ByteWindow probe = make_window(fd, span.end);
    Stream first;
    if (!find_first_frame(scan, probe, span, first)) return 0;

    const FrameHeader& header = first.header;
    info.version = static_cast<int8_t>(header.version);
    info.layer = static_cast<int8_t>(header.layer);
    info.sampling_rate = header.sampling_rate;
    info.padding = static_cast<uint8_t>(header.padding);
    info.channel_mode = CHANNEL_MODES[header.channel_mode];
    info.copyright = static_cast<uint8_t>(header.copyright);
    info.original = static_cast<uint8_t>(header.original);
    info.emphasis = EMPHASES[header.emphasis];
    info.frame_length = clamp_32(first.frame_length);
    info.first_frame = first.offset;
    info.audio_bytes = span.end - first.offset;

    FrameTally tally;
    bool counted = read_frame_count_header(probe, first, span.end, tally) ||
                   walk_frames(probe, first, span.end, tally);
    uint64_t milliseconds = 0;
    uint64_t bit_rate = first.bit_rate;
    if (counted) {
        uint64_t samples = tally.frames * samples_per_frame(header);
        milliseconds = samples * 1000 / header.sampling_rate;
        info.frame_count = clamp_32(tally.frames);
        info.vbr = tally.vbr;
        if (tally.vbr && samples > 0) {
            uint64_t timed_bytes = span.end > tally.timed_start ? span.end - tally.timed_start : 0;
            double kbits = static_cast<double>(timed_bytes) * 8.0 / 1000.0;
            double seconds = static_cast<double>(samples) / header.sampling_rate;
            bit_rate = static_cast<uint64_t>(std::llround(kbits / seconds));
        }
    } else {
        // The chain breaks: take the audio as frames of the first frame's length and rate.
        info.frame_count = clamp_32(info.audio_bytes / first.frame_length);
        info.vbr = 0;
        milliseconds = bit_rate > 0 ? info.audio_bytes * 8 / bit_rate : 0;
    }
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
