// The MPEG audio frame header reader: finds the first frame of the audio in a file (past any
// ID3v2 tags at the start and ID3v1, APEv2, Lyrics3 or ID3v2 tags at the end, or inside a
// RIFF/WAVE `data` chunk), decodes its header, and counts the frames and the playing time,
// from a Xing, Info or VBRI header where it fits the audio, else by walking the frames.
#pragma once

#include <cstdint>
#include <string>

// The texts of the header's channel mode and emphasis fields, by their two-bit codes; an
// MpegInfo points at these (emphasis code 2 is reserved and never read).
inline constexpr const char* MPEG_CHANNEL_MODES[4] = {"Stereo", "Joint Stereo", "Dual Channel",
                                                      "Single Channel"};
inline constexpr const char* MPEG_EMPHASES[4] = {"None", "50/15 ms", "", "CCIT J.17"};

struct MpegInfo {
    int8_t version = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5
    const char* channel_mode = "";
    const char* emphasis = "";
    std::string playing_time;  // minutes, ":", two-digit seconds
    int8_t layer = 0;          // 1, 2 or 3
    uint8_t copyright = 0;
    uint8_t original = 0;
    int32_t bit_rate = 0;  // kbit/s: the first frame's, or the average of a VBR file
    uint32_t frame_count = 0;
    uint32_t sampling_rate = 0;  // Hz

    uint8_t vbr = 0;            // 1 when the frames' bit rates vary
    uint32_t frame_length = 0;  // bytes of the first frame
    uint64_t first_frame = 0;   // offset of the first frame in the file
    uint64_t audio_bytes = 0;   // bytes of the frames from the first on, without damage or padding
    uint64_t milliseconds = 0;  // the playing time, truncated to whole milliseconds
};

// Reads the open file `fd` from its start, without moving its position; only a regular file
// is read, and its length comes from the open file. Returns 1 and fills `info` when a valid
// frame header was found, else 0 (the record is then partly written and is not to be shown).
int read_mpeg_header(MpegInfo& info, int fd);

// The same with the file's length given: no read goes past `file_length`, and a file that is
// shorter than that (one that shrank after its length was taken) is read as far as it goes.
// `head`, when given, holds the file's first bytes, read already for another reader.
struct FileHead;
int read_mpeg_audio(MpegInfo& info, int fd, uint64_t file_length, const FileHead* head = nullptr);

// "m:ss" for a number of seconds: minutes without leading zeros, seconds always two digits.
std::string format_playing_time(uint64_t seconds);
