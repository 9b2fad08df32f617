#!/usr/bin/env bash
# Makes the MPEG audio fixtures in this folder that are not there yet (remove one to make it
# again; the first VBR files were made before the noise was seeded, so they stay as made). Run
# by hand; the tests only read the files it made. It cross-checks them with ffprobe, mediainfo and mp3info. Needs Debian's lame,
# twolame, sox, id3v2, eyed3, ffmpeg, mediainfo, mp3info and python3:
#   apt-get install lame twolame sox id3v2 eyed3 ffmpeg mediainfo mp3info python3
# Every input is one second of sound: a 440 Hz tone, or for the VBR files half a second of
# tone and half a second of noise, so that the frames' bit rates vary.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3

# Tags that no Debian tool writes as needed here (APEv2 with or without its header, Lyrics3
# v1 and v2, an ID3v2.4 tag with a footer, a plain ID3v1 tag), written by a few lines each.
cat >"$work/tags.py" <<'PY'
import struct

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def id3v24_with_footer(body):
    frame = b"PRIV" + syncsafe(len(body)) + b"\x00\x00" + body
    return (b"ID3\x04\x00\x10" + syncsafe(len(frame)) + frame +
            b"3DI\x04\x00\x10" + syncsafe(len(frame)))

def apev2(items, with_header):
    body = b"".join(struct.pack("<II", len(v), f) + k.encode() + b"\x00" + v
                    for k, v, f in items)
    def block(flags):
        return (b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), flags) +
                bytes(8))
    header = block(0xA0000000) if with_header else b""
    return header + body + block(0x80000000 if with_header else 0)

def lyrics3v1(text):
    return b"LYRICSBEGIN" + text + b"LYRICSEND"

def lyrics3v2(fields):
    block = b"LYRICSBEGIN" + b"".join(name + b"%05d" % len(v) + v for name, v in fields)
    return block + b"%06d" % len(block) + b"LYRICS200"

def id3v1(title, artist):
    return (b"TAG" + title.ljust(30, b"\x00") + artist.ljust(30, b"\x00") + bytes(30) +
            b"2026" + bytes(30) + b"\x0c")
PY

need() { [ ! -e "$1" ]; }
tone() { sox -n -r "$1" -c "$2" "$3" synth 1 sine 440 gain -6; }
mixed() {
    sox -n -r "$1" -c "$2" "$work/a.wav" synth 0.5 sine 440 gain -6
    sox -R -n -r "$1" -c "$2" "$work/b.wav" synth 0.5 whitenoise gain -12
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
need cbr_info.mp3 && lame --quiet -b 64 --resample 44.1 -m j "$work/tone44.wav" cbr_info.mp3
need cbr_plain.mp3 && lame --quiet -b 64 --resample 44.1 -m j -t -c -o -e 5 "$work/tone44.wav" cbr_plain.mp3

# VBR with a Xing header, and the same sound with no header at all.
need vbr_xing.mp3 && lame --quiet -V 6 --resample 44.1 -m j "$work/mixed44.wav" vbr_xing.mp3
need vbr_plain.mp3 && lame --quiet -V 6 --resample 44.1 -m j -t "$work/mixed44.wav" vbr_plain.mp3

# VBR with a VBRI header: no Debian encoder writes one, so it is written here. One silent
# MPEG-1 Layer III frame (128 kbit/s, 44.1 kHz, joint stereo, all side information zero)
# carries "VBRI" 32 bytes after its header (version 1, delay 0, quality 75, the bytes and
# frames of the frames after it, no table of contents), followed by vbr_plain's frames.
need vbr_vbri.mp3 && $py - vbr_plain.mp3 vbr_vbri.mp3 <<'PY'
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
need mpeg2_mono_vbr.mp3 && lame --quiet -V 6 --resample 22.05 -m m "$work/mixed22m.wav" mpeg2_mono_vbr.mp3

# MPEG-2.5 Layer III mono 16 kbit/s at 8 kHz.
need mpeg25.mp3 && lame --quiet -b 16 --resample 8 -m m "$work/tone8m.wav" mpeg25.mp3

# Layer II: MPEG-1 at 48 kHz and MPEG-2 at 22.05 kHz.
need layer2_mpeg1.mp2 && twolame --quiet -b 64 -m m "$work/tone48m.wav" layer2_mpeg1.mp2
need layer2_mpeg2.mp2 && twolame --quiet -b 32 -m m "$work/tone22m.wav" layer2_mpeg2.mp2

# An ID3v2.3 tag in UTF-16 with a cover picture full of false syncs: after a JPEG-like start
# (FF D8 FF E0) it repeats FF FB 90 64 every 417 bytes, a chain of "frames" inside the tag.
if need id3v2_cover.mp3; then
    $py - "$work/cover.jpg" <<'PY'
import sys
fake = b"\xff\xd8\xff\xe0" + (b"\xff\xfb\x90\x64" + bytes(413)) * 6 + b"\xff\xd9"
open(sys.argv[1], "wb").write(fake)
PY
    cp cbr_plain.mp3 id3v2_cover.mp3
    eyeD3 --quiet --to-v2.3 --encoding utf16 -a "Ärtist" -t "Tïtle ♪" \
        --add-image "$work/cover.jpg:FRONT_COVER" id3v2_cover.mp3 >/dev/null
fi

# Two ID3v2 tags in front: an ID3v2.4 tag with a footer (written here, as no Debian tool
# writes footers; it holds a PRIV frame with false syncs), then the ID3v2.3 tag of id3v2.
if need two_id3v2.mp3; then
    cp vbr_plain.mp3 "$work/two.mp3"
    id3v2 -2 -a "Second Tag" -t "Inner" "$work/two.mp3"
    $py - "$work/two.mp3" two_id3v2.mp3 "$work" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from tags import id3v24_with_footer
rest = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(id3v24_with_footer(b"melodex\x00" + b"\xff\xfb\x90\x64" * 8) + rest)
PY
fi

# An APEv2 tag (with its header, holding a binary item of false syncs) and an ID3v1 tag at
# the end of the VBR file without a header.
if need ape_id3v1.mp3; then
    cp vbr_plain.mp3 ape_id3v1.mp3
    $py - ape_id3v1.mp3 "$work" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from tags import apev2
tag = apev2([("Title", b"Tail Tags", 0),
             ("Cover Art (Front)", b"cover.jpg\x00" + b"\xff\xfb\x90\x64" * 16, 2)], True)
open(sys.argv[1], "ab").write(tag)
PY
    id3v2 -1 -a "Tail" -t "Tags" ape_id3v1.mp3
fi

# Junk before the first frame: text, a valid header FF FB 90 64 that nothing follows, and a
# false sync with reserved layer bits (FF F9), then cbr_plain's frames.
need junk_sync.mp3 && $py - cbr_plain.mp3 junk_sync.mp3 <<'PY'
import sys
junk = b"junk before the audio " + b"\xff\xfb\x90\x64" + b"x" * 100 + b"\xff\xf9\x90\x64" + b"y" * 50
open(sys.argv[2], "wb").write(junk + open(sys.argv[1], "rb").read())
PY

# Free format: MPEG-1 Layer III at 72 kbit/s (not a table rate), without LAME's Info header.
need free_format.mp3 && lame --quiet --freeformat -b 72 --resample 44.1 -m j -t "$work/tone44.wav" free_format.mp3

# MP3 (MPEG-1 Layer III 64 kbit/s) inside a RIFF/WAVE file, as ffmpeg writes it.
need riff_wave.wav &&
    ffmpeg -v error -y -i "$work/tone44.wav" -c:a libmp3lame -b:a 64k -ar 44100 riff_wave.wav

# Damaged and oddly tagged files, one for each kind of damage.
# Joined: three copies of the CBR file with its Info header, and three copies of the VBR file
# with its Xing header and ID3v2 and ID3v1 tags, so tags and headers lie between the parts.
need joined_cbr.mp3 && cat cbr_info.mp3 cbr_info.mp3 cbr_info.mp3 >joined_cbr.mp3
if need joined_vbr.mp3; then
    cp vbr_xing.mp3 "$work/tagged.mp3"
    id3v2 -a "Part" -t "Joined" "$work/tagged.mp3"
    cat "$work/tagged.mp3" "$work/tagged.mp3" "$work/tagged.mp3" >joined_vbr.mp3
fi

# Cut: four seconds of VBR (two of tone, two of noise) with a Xing header, cut in half as an
# interrupted download leaves it; the header still describes the whole.
if need cut_vbr.mp3; then
    sox -n -r 44100 -c 2 "$work/a4.wav" synth 2 sine 440 gain -6
    sox -R -n -r 44100 -c 2 "$work/b4.wav" synth 2 whitenoise gain -12
    sox "$work/a4.wav" "$work/b4.wav" "$work/mixed4.wav"
    lame --quiet -V 6 --resample 44.1 -m j "$work/mixed4.wav" "$work/whole4.mp3"
    head -c $(($(stat -c %s "$work/whole4.mp3") / 2)) "$work/whole4.mp3" >cut_vbr.mp3
fi

# Tags at the end in the orders taggers write them: an ID3v2.4 tag with a footer, an APEv2
# tag without its header, a Lyrics3 v2 block and an ID3v1 tag; and a Lyrics3 v1 block before
# an ID3v1 tag. Each carries false syncs where a tag may.
{ need tail_tags.mp3 || need lyrics3v1.mp3; } &&
    $py - vbr_xing.mp3 tail_tags.mp3 lyrics3v1.mp3 "$work" <<'PY'
import sys
sys.path.insert(0, sys.argv[4])
from tags import *
audio = open(sys.argv[1], "rb").read()
sync = b"\xff\xfb\x90\x64"
open(sys.argv[2], "wb").write(
    audio + id3v24_with_footer(b"melodex\x00" + sync * 4) +
    apev2([("Title", b"Tail Tags", 0), ("Cover Art (Front)", b"c.jpg\x00" + sync * 8, 2)],
          False) +
    lyrics3v2([(b"IND", b"10"), (b"LYR", b"[00:00]La la\r\n[00:01]La"), (b"ETT", b"Tags")]) +
    id3v1(b"Tail Tags", b"Lyricist"))
open(sys.argv[3], "wb").write(
    audio + lyrics3v1(b"La la la\r\nLa la") + id3v1(b"Lyrics One", b"Lyricist"))
PY

# 32 KiB of zero bytes after the last frame (before an ID3v1 tag), as some rippers leave.
need zero_padding.mp3 && $py - cbr_plain.mp3 zero_padding.mp3 "$work" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from tags import id3v1
audio = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(audio + bytes(32768) + id3v1(b"Padded", b"Ripper"))
PY

# A damaged stretch: 3000 bytes of noise (always the same) in the middle of the CBR file,
# through the middle of a frame.
need damaged.mp3 && $py - cbr_plain.mp3 damaged.mp3 <<'PY'
import random, sys
audio = open(sys.argv[1], "rb").read()
noise = random.Random(16).randbytes(3000)
open(sys.argv[2], "wb").write(audio[:4000] + noise + audio[4000:])
PY

# The cross-check: what ffprobe (frames it decodes, duration, bit rate), mediainfo and
# mp3info (with -x: frames it reads) make of each file.
for file in *.mp3 *.mp2 *.wav; do
    probe=$(ffprobe -v error -count_frames -select_streams a:0 -show_entries \
        stream=sample_rate,bit_rate,duration,nb_read_frames -of csv=p=0 "$file" 2>/dev/null ||
        echo "cannot read it")
    media=$(mediainfo --Inform='Audio;%FrameCount%,%Duration%,%BitRate%,%BitRate_Mode%' \
        "$file" 2>/dev/null)
    info=$(mp3info -r m -p '%u,%S,%r' "$file" 2>/dev/null || echo "cannot read it")
    printf '%-20s ffprobe %-32s mediainfo %-28s mp3info %s\n' "$file" "$probe" "$media" "$info"
done
