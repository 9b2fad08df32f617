#!/usr/bin/env bash
# Makes the MPEG audio fixtures in this folder. Run once by hand; the tests only read the
# files it made. Needs Debian's lame, twolame, sox, id3v2, eyed3, ffmpeg and python3-mutagen:
#   apt-get install lame twolame sox id3v2 eyed3 ffmpeg python3-mutagen
# Every input is one second of sound: a 440 Hz tone, or for the VBR files half a second of
# tone and half a second of noise, so that the frames' bit rates vary.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

tone() { sox -n -r "$1" -c "$2" "$3" synth 1 sine 440 gain -6; }
mixed() {
    sox -n -r "$1" -c "$2" "$work/a.wav" synth 0.5 sine 440 gain -6
    sox -n -r "$1" -c "$2" "$work/b.wav" synth 0.5 whitenoise gain -12
    sox "$work/a.wav" "$work/b.wav" "$3"
}
tone 44100 2 "$work/tone44.wav"
tone 44100 1 "$work/tone44m.wav"
tone 48000 1 "$work/tone48m.wav"
tone 22050 1 "$work/tone22m.wav"
tone 8000 1 "$work/tone8m.wav"
mixed 44100 2 "$work/mixed44.wav"
mixed 22050 1 "$work/mixed22m.wav"

# MPEG-1 Layer III CBR 64 kbit/s, with LAME's Info header and without it (-t); the second
# also carries the copyright bit, the copy mark (not original) and 50/15 ms emphasis.
lame --quiet -b 64 --resample 44.1 -m j "$work/tone44.wav" cbr_info.mp3
lame --quiet -b 64 --resample 44.1 -m j -t -c -o -e 5 "$work/tone44.wav" cbr_plain.mp3

# VBR with a Xing header, and the same sound with no header at all.
lame --quiet -V 6 --resample 44.1 -m j "$work/mixed44.wav" vbr_xing.mp3
lame --quiet -V 6 --resample 44.1 -m j -t "$work/mixed44.wav" vbr_plain.mp3

# VBR with a VBRI header: no Debian encoder writes one, so it is written here. One silent
# MPEG-1 Layer III frame (128 kbit/s, 44.1 kHz, joint stereo, all side information zero)
# carries "VBRI" 32 bytes after its header (version 1, delay 0, quality 75, the bytes and
# frames of the frames after it, no table of contents), followed by vbr_plain's frames.
$py - vbr_plain.mp3 vbr_vbri.mp3 <<'PY'
import struct, sys
src, dst = sys.argv[1], sys.argv[2]
frames = open(src, "rb").read()
count = 0
pos = 0
bit_rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
while pos + 4 <= len(frames):
    b = frames[pos:pos + 4]
    assert b[0] == 0xFF and (b[1] & 0xE0) == 0xE0, pos
    pos += 144000 * bit_rates[b[2] >> 4] // 44100 + ((b[2] >> 1) & 1)
    count += 1
head = bytearray(417)
head[0:4] = b"\xff\xfb\x90\x64"
head[36:36 + 26] = b"VBRI" + struct.pack(">HHHIIHHHH", 1, 0, 75, len(frames), count, 0, 1, 1, 1)
open(dst, "wb").write(bytes(head) + frames)
PY

# MPEG-2 Layer III mono VBR (22.05 kHz; the Xing header sits 9 bytes after the header).
lame --quiet -V 6 --resample 22.05 -m m "$work/mixed22m.wav" mpeg2_mono_vbr.mp3

# MPEG-2.5 Layer III mono 16 kbit/s at 8 kHz.
lame --quiet -b 16 --resample 8 -m m "$work/tone8m.wav" mpeg25.mp3

# Layer II: MPEG-1 at 48 kHz and MPEG-2 at 22.05 kHz.
twolame --quiet -b 64 -m m "$work/tone48m.wav" layer2_mpeg1.mp2
twolame --quiet -b 32 -m m "$work/tone22m.wav" layer2_mpeg2.mp2

# An ID3v2.3 tag in UTF-16 with a cover picture full of false syncs: after a JPEG-like start
# (FF D8 FF E0) it repeats FF FB 90 64 every 417 bytes, a chain of "frames" inside the tag.
$py - "$work/cover.jpg" <<'PY'
import sys
fake = b"\xff\xd8\xff\xe0" + (b"\xff\xfb\x90\x64" + bytes(413)) * 6 + b"\xff\xd9"
open(sys.argv[1], "wb").write(fake)
PY
cp cbr_plain.mp3 id3v2_cover.mp3
eyeD3 --quiet --to-v2.3 --encoding utf16 -a "Ärtist" -t "Tïtle ♪" \
    --add-image "$work/cover.jpg:FRONT_COVER" id3v2_cover.mp3 >/dev/null

# Two ID3v2 tags in front: an ID3v2.4 tag with a footer (written here, as no Debian tool
# writes footers; it holds a PRIV frame with false syncs), then the ID3v2.3 tag of id3v2.
cp vbr_plain.mp3 "$work/two.mp3"
id3v2 -2 -a "Second Tag" -t "Inner" "$work/two.mp3"
$py - "$work/two.mp3" two_id3v2.mp3 <<'PY'
import sys
def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
body = b"melodex\x00" + b"\xff\xfb\x90\x64" * 8
frame = b"PRIV" + syncsafe(len(body)) + b"\x00\x00" + body
header = b"ID3\x04\x00\x10" + syncsafe(len(frame))
footer = b"3DI\x04\x00\x10" + syncsafe(len(frame))
rest = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(header + frame + footer + rest)
PY

# An APEv2 tag (with its header, holding a binary item of false syncs) and an ID3v1 tag at
# the end of the VBR file without a header.
cp vbr_plain.mp3 ape_id3v1.mp3
$py - ape_id3v1.mp3 <<'PY'
import sys
from mutagen.apev2 import APEv2, APEBinaryValue
tag = APEv2()
tag["Title"] = "Tail Tags"
tag["Cover Art (Front)"] = APEBinaryValue(b"cover.jpg\x00" + b"\xff\xfb\x90\x64" * 16)
tag.save(sys.argv[1])
PY
id3v2 -1 -a "Tail" -t "Tags" ape_id3v1.mp3

# Junk before the first frame: text, a valid header FF FB 90 64 that nothing follows, and a
# false sync with reserved layer bits (FF F9), then cbr_plain's frames.
$py - cbr_plain.mp3 junk_sync.mp3 <<'PY'
import sys
junk = b"junk before the audio " + b"\xff\xfb\x90\x64" + b"x" * 100 + b"\xff\xf9\x90\x64" + b"y" * 50
open(sys.argv[2], "wb").write(junk + open(sys.argv[1], "rb").read())
PY

# Free format: MPEG-1 Layer III at 72 kbit/s (not a table rate), without LAME's Info header.
lame --quiet --freeformat -b 72 --resample 44.1 -m j -t "$work/tone44.wav" free_format.mp3

# MP3 (MPEG-1 Layer III 64 kbit/s) inside a RIFF/WAVE file, as ffmpeg writes it.
ffmpeg -v error -y -i "$work/tone44.wav" -c:a libmp3lame -b:a 64k -ar 44100 riff_wave.wav

# A cross-check of the fixtures with ffprobe (where ffprobe reads them).
for file in *.mp3 *.mp2 *.wav; do
    ffprobe -v error -count_frames -show_entries \
        stream=codec_name,sample_rate,channels,bit_rate,duration,nb_read_frames \
        -of compact "$file" 2>/dev/null | sed "s|^|$file: |" || echo "$file: ffprobe cannot read it"
done
