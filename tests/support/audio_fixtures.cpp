/*
 * Builds the audio files in a new temporary folder with one shell script, then patches two of the
 * copies into headers that the encoders were not asked for. The folder is made on the first call
 * of audio_fixture_folder(), and later calls in the same program get the same path.
 */
#include "support/audio_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Overwrites bytes in place from `offset`; `bytes` must hold at least one. The first byte keeps
// the old bits set in `keep_mask_first`: with 0xF0 an old 0xF5 and a new 0 give 0xF0, while a mask
// of 0 replaces the byte whole.
void patch(const std::string& path, size_t offset, const std::vector<unsigned char>& bytes,
           unsigned char keep_mask_first) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char first = 0;
    file.get(first);
    // Reading moved the file's one shared position on by a byte, and a stream needs a seek between
    // reading and writing.
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>((static_cast<unsigned char>(first) & keep_mask_first) | bytes[0]));
    for (size_t i = 1; i < bytes.size(); ++i)
        file.put(static_cast<char>(bytes[i]));
}

std::string make_fixtures() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char folder_template[] = "/tmp/melodex_audio_XXXXXX";
    std::string folder = mkdtemp(folder_template);
    // The encoders read nothing from the test's input: ffmpeg would take it for its commands.
    const std::string script = "set -e; exec </dev/null; cd '" + folder +
                               "'\n"
                               "sox -r 44100 -n -c 2 -b 16 tone.wav synth 66150s sine 440 vol 0.5\n"
                               "sox -r 44100 -n -c 1 -b 16 mono.wav synth 66150s sine 440 vol 0.5\n"
                               "flac -s -f tone.wav -o tone.flac\n"
                               "cp tone.flac tone0.flac\n"
                               "oggenc -Q tone.wav -o tone.ogg\n"
                               "opusenc --quiet tone.wav tone.opus\n"
                               "ffmpeg -nostdin -v error -y -i mono.wav -c:a aac mono.m4a\n"
                               "ffmpeg -nostdin -v error -y -i tone.wav -c:a alac alac.m4a\n"
                               "ffmpeg -nostdin -v error -y -i tone.wav -c:a wmav2 tone.wma\n"
                               "sox tone.wav tone.aiff\n"
                               "wavpack -q -y tone.wav -o tone.wv\n"
                               "cp tone.wav stream.wav\n";
    // "set -e" stops the script at the first command that fails, which makes its status nonzero
    // here.
    if (std::system(script.c_str()) != 0) ADD_FAILURE() << "an encoder failed in " << folder;
    // STREAMINFO's 36-bit total sample count: the low nibble of byte 21, then bytes 22 to 25.
    patch(folder + "/tone0.flac", 21, {0, 0, 0, 0, 0}, 0xF0);
    // A header written by a stream: RIFF and data sizes of 0xFFFFFFFF (data at byte 40).
    patch(folder + "/stream.wav", 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0);
    patch(folder + "/stream.wav", 40, {0xFF, 0xFF, 0xFF, 0xFF}, 0);
    return folder;
}

}  // namespace

const std::string& audio_fixture_folder() {
    static const std::string folder = make_fixtures();
    return folder;
}
