#!/usr/bin/env bash
# `melodex dups` against `melodex scan` of the same tree, side by side with hyperfine, warm
# cache, and the peak memory of each (GNU time). The tree: 20,000 "artist - title.mp3" files in
# 200 folders, 18,000 tracks once and 1,000 tracks twice (one copy at 128 kbit/s, one at 320,
# in other folders), so that 2,000 files are in groups. Every file is a hard link to one of
# three short MPEG encodes (lame, from a sox tone), so the tree takes almost no disk and the
# figures are those of a warm cache: what the extra work costs, not the disk.
# MELODEX_BENCH_DIR=DIR keeps the tree in DIR for later runs (default: a fresh folder in /tmp,
# removed at the end). Needs hyperfine, lame, sox and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" hyperfine lame sox time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j "${MELODEX_JOBS:-6}" --target melodex >/dev/null
melodex="$PWD/build-bench/melodex"

if [ -n "${MELODEX_BENCH_DIR:-}" ]; then
    work="$MELODEX_BENCH_DIR"
    mkdir -p "$work"
else
    work="$(mktemp -d /tmp/melodex-dups-bench-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"

if [ ! -d music ]; then
    sox -n -r 44100 -c 2 tone.wav synth 200 sine 440 vol 0.5
    lame --quiet -b 128 tone.wav once.mp3
    lame --quiet -b 128 tone.wav low.mp3
    lame --quiet -b 320 tone.wav high.mp3
    for folder in $(seq -w 0 199); do mkdir -p "music/f$folder"; done
    for i in $(seq 0 17999); do
        ln once.mp3 "music/f$(printf %03d $((i % 200)))/Artist $((i % 997)) - Title $i.mp3"
    done
    for i in $(seq 0 999); do
        ln low.mp3 "music/f$(printf %03d $((i % 200)))/Band $((i % 89)) - Song $i.mp3"
        ln high.mp3 "music/f$(printf %03d $(((i + 100) % 200)))/band $((i % 89)) - song $i.mp3"
    done
fi

echo "== melodex dups against melodex scan, 20,000 files, 2,000 of them in 1,000 groups"
hyperfine --warmup 2 --runs 10 \
    --command-name "melodex scan" "$melodex scan -q -t --txt=/dev/null music" \
    --command-name "melodex dups" "$melodex dups -q -t music > /dev/null"
echo "== peak memory (maximum resident set size, kB)"
for command in "scan -q -t --txt=/dev/null" "dups -q -t"; do
    /usr/bin/time -f "melodex $command: %M kB, %e s" "$melodex" $command music >/dev/null
done
