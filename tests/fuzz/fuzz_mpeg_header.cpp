// The MPEG frame header reader on arbitrary file contents (in a memory file, which is a
// regular file to the reader), and the information box on what it found. Each call returns
// with 0 or a header whose fields are all valid and whose audio lies inside the file; a
// second call gives the same; the file position is left alone; a file that is shorter than
// its length says (it shrank) or a length cut short is read without a fault. The box stays
// inside its frame and leaves the main screen as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/main_screen.h"
#include "checks.h"
#include "console/key_script.h"
#include "console/keys.h"
#include "media/mpeg_dialog.h"
#include "media/mpeg_header.h"
#include "melodex.h"

namespace {

int memory_file() {
    static int fd = memfd_create("melodex-fuzz-mpeg", MFD_CLOEXEC);
    if (fd < 0) fuzz_fault("memfd_create failed");
    return fd;
}

void check_info(const MpegInfo& info, uint64_t length) {
    if (info.version < 1 || info.version > 3) fuzz_fault("version out of range");
    if (info.layer < 1 || info.layer > 3) fuzz_fault("layer out of range");
    static const uint32_t rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};
    bool known = false;
    for (uint32_t rate : rates)
        known = known || info.sampling_rate == rate;
    if (!known) fuzz_fault("sampling rate " + std::to_string(info.sampling_rate));
    if (!info.channel_mode || !*info.channel_mode || !info.emphasis)
        fuzz_fault("no channel mode or emphasis text");
    if (info.frame_length == 0) fuzz_fault("a frame of no length");
    if (info.first_frame + 4 > length || info.audio_bytes > length - info.first_frame)
        fuzz_fault("the audio does not lie inside the file");
    if (info.bit_rate < 0) fuzz_fault("a negative bit rate");
    const std::string& time = info.playing_time;
    size_t colon = time.find(':');
    if (colon == std::string::npos || colon == 0 || time.size() != colon + 3 ||
        time.find_first_not_of("0123456789:") != std::string::npos || time[colon + 1] > '5')
        fuzz_fault("playing time \"" + time + "\"");
    // Each value has its place in the box before the next label.
    if (time.size() > 11) fuzz_fault("a playing time too long for its place");
    if (std::to_string(info.bit_rate).size() + (info.vbr ? 1 : 0) + 6 > 11)
        fuzz_fault("a bit rate too long for its place");
}

bool same_info(const MpegInfo& a, const MpegInfo& b) {
    return a.version == b.version && a.layer == b.layer && a.bit_rate == b.bit_rate &&
           a.sampling_rate == b.sampling_rate && a.frame_count == b.frame_count &&
           a.playing_time == b.playing_time && a.vbr == b.vbr && a.first_frame == b.first_frame &&
           a.audio_bytes == b.audio_bytes && a.frame_length == b.frame_length &&
           std::strcmp(a.channel_mode, b.channel_mode) == 0 && a.copyright == b.copyright &&
           a.original == b.original;
}

GridCopy while_open;
bool seen_open = false;
void look_while_open(size_t) {
    if (seen_open) return;
    while_open = copy_grid();
    seen_open = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memory_file();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        fuzz_fault("cannot fill the memory file");
    off_t position = static_cast<off_t>(size / 2);
    lseek(fd, position, SEEK_SET);

    MpegInfo info;
    int found = read_mpeg_header(info, fd);
    if (found != 0 && found != 1) fuzz_fault("a result other than 0 or 1");
    if (lseek(fd, 0, SEEK_CUR) != position) fuzz_fault("the file position moved");
    MpegInfo again;
    if (read_mpeg_header(again, fd) != found || (found && !same_info(info, again)))
        fuzz_fault("a second read gave another result");
    if (found) check_info(info, size);

    // The length taken before the file shrank: read as far as it goes. What it finds then
    // may differ (the end of the audio is where the file was said to end), but it is whole.
    MpegInfo shrunk;
    uint64_t stale_length = static_cast<uint64_t>(size) + 1 + size % 5000;
    int found_shrunk = read_mpeg_audio(shrunk, fd, stale_length);
    if (found_shrunk != 0 && found_shrunk != 1) fuzz_fault("a result other than 0 or 1");
    if (found_shrunk) check_info(shrunk, stale_length);
    // A length cut short: nothing beyond it counts.
    if (size > 8) {
        uint64_t cut = size - 1 - size % 7;
        MpegInfo part;
        if (read_mpeg_audio(part, fd, cut)) check_info(part, cut);
    }

    if (found) {
        start_fuzz_run();
        GridCopy before = copy_grid();
        seen_open = false;
        console_set_script_hook(look_while_open);
        show_mpeg_info(info);
        console_set_script_hook(nullptr);
        if (!seen_open) fuzz_fault("the box did not wait for ENTER");
        check_unchanged_outside(before, 12, 6, 70, 18, "the information box while open");
        check_unchanged(before, "the information box once closed");
        check_cursor();
    }
    return 0;
}
