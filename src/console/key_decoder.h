// Turns the bytes a terminal sends into console key protocol values. A pure function over a
// table of escape sequences: the common built-in forms plus the terminal's own (terminfo).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What follows a sequence's bytes: nothing (a key), or the rest of a mouse report.
enum SequenceForm {
    FORM_KEY,
    FORM_MOUSE_SGR,  // ESC [ < button ; column ; row, then M (press) or m (release)
    FORM_MOUSE_X10,  // ESC [ M and three bytes: button, column and row, each plus 32
};

struct KeySequence {
    std::string bytes;   // what the terminal sends
    std::string values;  // what the program reads: "\0;" for F1, "\xE0H" for up ...
    SequenceForm form = FORM_KEY;
};

enum DecodeStatus {
    DECODE_COMPLETE,   // `used` bytes gave `values` (which may be empty: a swallowed sequence)
    DECODE_NEED_MORE,  // the bytes begin a sequence; wait a little for the rest
};

struct DecodeResult {
    DecodeStatus status = DECODE_COMPLETE;
    size_t used = 0;
    std::string values;
};

// The built-in table: xterm, VT220/PuTTY, rxvt and Linux console forms of F1-F12, Shift,
// Ctrl and Alt F-keys, cursor and editing keys, Shift+TAB, and the SGR mouse report.
const std::vector<KeySequence>& builtin_key_sequences();
void add_key_sequence(std::vector<KeySequence>& table, std::string bytes, std::string values,
                      SequenceForm form = FORM_KEY);

// Decodes the first key of `bytes` (never empty). With `final` set, no more bytes are coming
// soon: a lone ESC is the ESC key and an unfinished sequence is dropped. A mouse report gives
// the values of a left click (see console/keys.h) for a press of the left button, and nothing
// for every other report: releases, other buttons, the wheel, drags, malformed ones.
DecodeResult decode_key(const std::vector<KeySequence>& table, std::string_view bytes, bool final);
