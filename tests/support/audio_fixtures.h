// One small file per audio format, made once per test program by the Debian encoders from a
// sox-made tone of exactly 66150 samples (1.5 s at 44.1 kHz), so that figures check exactly.
#pragma once

#include <string>

// The folder that holds tone.wav (stereo, 16 bits), mono.wav and one file per format:
// tone.flac, tone0.flac (STREAMINFO's total samples 0), tone.ogg, tone.opus, mono.m4a (AAC),
// alac.m4a, tone.wma, tone.aiff, tone.wv, stream.wav (a stream's data size). Made on first
// use; an encoder that fails fails the test that asked.
const std::string& audio_fixture_folder();
