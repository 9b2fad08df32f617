// Small readers of the few fields where TagLib's audio properties give a wrong figure or
// none: each reads one fact from the open file, and gives 0 (or false) where it finds none.
#pragma once

#include <cstdint>

#include "media/media_file.h"

namespace TagLib {
class IOStream;
namespace MP4 {
class File;
}
}  // namespace TagLib

// FLAC: where the stream starts (past an ID3v2 tag, "fLaC" and the metadata blocks) and the
// STREAMINFO block size; false unless the file starts as a FLAC stream.
struct FlacLayout {
    uint64_t audio_start = 0;
    uint32_t max_block = 0;
};
bool read_flac_layout(int fd, uint64_t size, FlacLayout& layout);

// FLAC: the sample count that the last frame's header implies (its frame or sample number
// and its block size), for a stream whose STREAMINFO says 0 total samples.
uint64_t flac_samples_by_last_frame(int fd, uint64_t size, const FlacLayout& layout);

// Ogg: the granule position of the stream's last page that states one (for Vorbis, the
// samples from the stream's start), found by its capture pattern in the file's tail; 0 when
// there is none. TagLib finds a page before the last one in some short streams.
uint64_t ogg_last_granule(int fd, uint64_t size);

// MP4: the channel count the first audio track's AudioSpecificConfig states (the sample
// entry holds a placeholder 2), and the bytes of the media data.
int mp4_stream_channels(TagLib::MP4::File& file);
uint64_t mp4_media_bytes(TagLib::MP4::File& file);

// ASF (WMA): whether the header's objects lie inside it, as many as it counts, and the
// attributes of its description and metadata objects inside those, as many as they count.
// TagLib walks a lying count to its end, which takes tenths of a second even on a small
// file; such a file is not handed to it. True for a stream that is no ASF file; the stream
// is left at its start.
bool asf_header_fits(TagLib::IOStream& stream);

// WAV: what the `fmt ` and `data` chunks say, the data's size cut to what the file holds
// (a header written by a stream states 0 or 4 GiB).
struct WavLayout {
    uint16_t format = 0;  // 1 PCM, 3 float, 0x50 and 0x55 MPEG audio, 0xFFFE extensible
    uint16_t channels = 0;
    uint32_t sampling_rate = 0;
    uint32_t bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint64_t data_bytes = 0;
};
bool read_wav_layout(int fd, uint64_t size, WavLayout& layout);
// The facts of PCM or any other WAV audio from its chunks alone, for the files TagLib
// refuses; false when the chunks give no audio.
bool wav_facts(const WavLayout& layout, AudioFacts& facts);
// Whether a WAV holds MPEG audio (our MPEG reader then reads it).
inline bool is_mpeg_wav(const WavLayout& layout) {
    return layout.format == 0x50 || layout.format == 0x55;
}

// A count of samples at `rate` Hz as whole milliseconds, truncated.
uint64_t samples_to_milliseconds(uint64_t samples, uint32_t rate);

// Reads up to `count` bytes at `offset`; gives how many were read.
uint64_t read_bytes_at(int fd, uint64_t offset, unsigned char* bytes, uint64_t count);
