// The F7 command: asks for a file name and shows the audio information of that file: the
// MPEG lines for MPEG audio, the format's facts for any other.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MpegInfo;
struct AudioFacts;

void run_mpeg_info_dialog();
// Paints the "MPEG File Information" box over the action box, waits for ENTER (only ENTER),
// then restores the action box and the log.
void show_mpeg_info(const MpegInfo& info);

// One line of the F7 box: its label, as the box shows it, and the value's text.
struct MpegInfoField {
    const char* label;
    std::string value;
};
inline constexpr int MPEG_INFO_FIELD_COUNT = 10;
// The box's fields, its left column from the top, then its right one; the command-line mode
// prints the same.
std::array<MpegInfoField, MPEG_INFO_FIELD_COUNT> mpeg_info_fields(const MpegInfo& info);

// The lines of the box for a file of any other format: "Format:", "Bitrate:", "Sampling
// Rate:", "Channels:", "Bits Per Sample:" (where the format has them), "Playing Time:".
std::vector<MpegInfoField> audio_info_fields(const AudioFacts& facts);
// The box for the facts of any file: the MPEG lines for MPEG audio, else the lines above.
void show_audio_info(const AudioFacts& facts);

// The sampling rate as a figure that agrees with its unit: "44.1kHz", "48kHz", "22.05kHz".
std::string sampling_rate_text(uint32_t hertz);
