#!/usr/bin/env bash
# `melodex dups -t -a` against `melodex scan -t -a` of the same tree, side by side in
# alternating rounds (medians of wall and CPU time), without the file cache and with a warm
# one, and the peak memory of each (GNU time). The tree: 20,000 tagged files, of which 2,000
# are in 1,000 groups:
#   - 18,000 tracks once, as the tags benchmark makes them (bench/tagged_tree.cpp: ID3v2.3 and
#     2.4 tags, some with covers, a tenth ID3v1 only and a tenth APEv2 only, short MPEG audio);
#   - 1,000 tracks twice, in other folders: a lame encode of a 5 s tone at 128, 192, 256 or
#     320 kbit/s, and either a second MP3 at another bit rate or a FLAC copy (flac), each
#     tagged with the group's title and artist (mutagen), so that the tags make the groups.
# MELODEX_BENCH_DIR=DIR keeps the tree in DIR for later runs (default: a fresh folder in /tmp,
# removed at the end); MELODEX_BENCH_ROUNDS (default 15) sets the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" lame sox flac time python3 python3-mutagen
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j "${MELODEX_JOBS:-6}" --target melodex tagged_tree >/dev/null
melodex="$PWD/build-bench/melodex"
tree_tool="$PWD/build-bench/bench/tagged_tree"

if [ -n "${MELODEX_BENCH_DIR:-}" ]; then
    work="$MELODEX_BENCH_DIR"
    mkdir -p "$work"
else
    work="$(mktemp -d /tmp/melodex-dups-bench-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
fi
. "$PWD/bench/compare_rounds.sh"
cd "$work"

if [ ! -d music ]; then
    rm -rf music-new
    "$tree_tool" generate music-new/once 18000
    sox -n -r 44100 -c 2 -b 16 tone.wav synth 5 sine 440 vol 0.5
    for rate in 128 192 256 320; do lame --quiet -b "$rate" tone.wav "tone$rate.mp3"; done
    flac -s -f tone.wav -o tone.flac
    /usr/bin/python3 - <<'PY'
import os
from mutagen.flac import FLAC
from mutagen.id3 import ID3, TIT2, TPE1
rates = [128, 192, 256, 320]
encodes = {rate: open(f"tone{rate}.mp3", "rb").read() for rate in rates}
flac = open("tone.flac", "rb").read()
for i in range(1000):
    title, artist = f"Song {i}", f"Band {i % 89}"
    paths = []
    for copy in ("first", "second"):
        folder = f"music-new/{copy}/f{i % 100:02d}"
        os.makedirs(folder, exist_ok=True)
        if copy == "second" and i % 2:
            path = f"{folder}/{i:04d}.flac"
            open(path, "wb").write(flac)
            tags = FLAC(path)
            tags["title"], tags["artist"] = title, artist
            tags.save()
            continue
        rate = rates[(i + (copy == "second")) % 4]
        path = f"{folder}/{i:04d}.mp3"
        open(path, "wb").write(encodes[rate])
        tags = ID3()
        tags.add(TIT2(encoding=3, text=title))
        tags.add(TPE1(encoding=3, text=artist))
        tags.save(path, v2_version=3)
PY
    mv music-new music
fi
find music -type f -exec cat {} + > /dev/null
cache="$work/files.sqlite"
rounds="${MELODEX_BENCH_ROUNDS:-15}"
scan="$melodex scan -q -t -a --csv=/dev/null"
dups="$melodex dups -q -t -a"

echo "== what dups finds"
$melodex dups -t -a --no-cache music 2>&1 >/dev/null | tail -1
echo "== without the file cache (--no-cache), $rounds rounds"
compare "$rounds" "$dups --no-cache music" "$scan --no-cache music"
echo "== warm file cache (filled by one run of each first), $rounds rounds"
rm -f "$cache" "$cache-wal" "$cache-shm"
$scan --cache="$cache" music >/dev/null
$dups --cache="$cache" music >/dev/null
compare "$rounds" "$dups --cache=$cache music" "$scan --cache=$cache music"
echo "== peak memory (maximum resident set size)"
for command in "$scan --no-cache" "$dups --no-cache" "$scan --cache=$cache" "$dups --cache=$cache"; do
    /usr/bin/time -f "%M kB, %e s: ${command#"$melodex "}" $command music >/dev/null
done
