#!/usr/bin/env bash
# The command-line mode against the tools a user would reach for instead, side by side with
# hyperfine, warm cache:
#   1. `melodex scan --txt=FILE` on the folder scan benchmark's tree of 100,000 names against
#      `find DIR -iname '*.mp3' -printf '%f\n' | sed ... | sort -f -u > FILE`
#      (target: at most 1x), in the caller's locale and under LC_ALL=C;
#      and the same scan with every audio format listed (`-a`; target: at most 1x the scan
#      without it, as the tree and the listing are the same);
#   2. `melodex info` on 10,000 generated MPEG files (a mix of CBR, VBR with and without a
#      Xing header, ABR, MPEG-1 and MPEG-2, with and without ID3 tags: a few dozen encodes by
#      lame, copied) against `mp3info -F` on the same files (target: at most 0.5x its time),
#      and against ffprobe run once per file (target: at least 20x faster) on the first
#      MELODEX_BENCH_FFPROBE_FILES of them (1,000 by default: one ffprobe takes about 0.1 s);
#   3. `melodex info` on 6,000 generated files, 2,000 each of FLAC, Ogg Vorbis and AAC in .m4a
#      (a few encodes of a sox tone by flac, oggenc and ffmpeg, copied), against
#      `mediainfo --Output=JSON` on the same files (target: at most 0.25x) and against one
#      ffprobe per file on every tenth of them (target: at least 20x faster).
# `melodex info` runs without the file cache (every file read, as the other tools do) and with
# a cache of the benchmark's own, filled by the warm-up runs.
# MELODEX_BENCH_DIR=DIR keeps the trees in DIR for later runs (default: a fresh folder in /tmp,
# removed at the end). Needs hyperfine, lame, sox, mp3info, flac, vorbis-tools, mediainfo and
# ffmpeg (ffprobe).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev findutils sed coreutils hyperfine lame sox \
    mp3info ffmpeg flac vorbis-tools mediainfo
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j "${MELODEX_JOBS:-6}" --target melodex folder_scan_bench >/dev/null
melodex="$PWD/build-bench/melodex"

if [ -n "${MELODEX_BENCH_DIR:-}" ]; then
    work="$MELODEX_BENCH_DIR"
    mkdir -p "$work"
else
    work="$(mktemp -d /tmp/melodex-cli-bench-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
fi
cd "$work"

# 1. The scan. The tree is the folder scan benchmark's own (it makes one when DIR is new).
if [ ! -d music ]; then
    MELODEX_BENCH_TREE="$work/music" "$OLDPWD/build-bench/bench/folder_scan_bench" \
        --benchmark_filter=none >/dev/null
fi
# Preset 2, "artist - title.mp3", as the pipeline: title and artist, sorted, duplicates gone.
pipeline="find music -iname '*.mp3' -printf '%f\n' | sed -n 's/^\(.*\) - \(.*\)\.[mM][pP]3\$/\2   \1/p' | sort -f -u > pipeline.txt"
echo "== melodex scan --txt against find | sed | sort (locale: ${LC_ALL:-${LANG:-unset}})"
hyperfine --warmup 3 --runs 20 \
    --command-name "melodex scan --txt" "$melodex scan -q --txt=melodex.txt music" \
    --command-name "find | sed | sort" "$pipeline"
echo "== the same under LC_ALL=C"
LC_ALL=C hyperfine --warmup 3 --runs 20 \
    --command-name "melodex scan --txt" "$melodex scan -q --txt=melodex.txt music" \
    --command-name "find | sed | sort" "$pipeline"
echo "== melodex scan --txt with every audio format listed (-a) against without"
hyperfine --warmup 3 --runs 20 \
    --command-name "melodex scan -a --txt" "$melodex scan -q -a --txt=melodex-a.txt music" \
    --command-name "melodex scan --txt" "$melodex scan -q --txt=melodex.txt music"
cmp -s melodex.txt melodex-a.txt || echo "the lists with and without -a differ" >&2

# 2. info. A few dozen distinct encodes, each copied until there are 10,000 files.
if [ ! -d mpeg ]; then
    mkdir -p encodes mpeg
    modes=("-b 64" "-b 128" "-b 192" "-b 320" "-V 0" "-V 4" "-V 7" "-V 2 -t" "--abr 160"
           "-b 32 --resample 22.05 -m m" "-V 6 --resample 22.05 -m m")
    tags=("" "--add-id3v2 --tt Title --ta Artist --tl Album --ty 2001")
    n=0
    for seconds in 4 9 17; do
        sox -q -n -r 44100 -c 2 -b 16 "source$seconds.wav" synth "$seconds" pinknoise \
            vol 0.5 fade 0 "$seconds" 1
        for mode in "${modes[@]}"; do
            for tag in "${tags[@]}"; do
                # shellcheck disable=SC2086  # the modes and tags are lists of options
                lame --quiet $mode $tag "source$seconds.wav" "encodes/$n.mp3"
                n=$((n + 1))
            done
        done
    done
    files=(encodes/*.mp3)
    for i in $(seq 0 9999); do
        cp "${files[$((i % ${#files[@]}))]}" "mpeg/track$(printf %05d "$i").mp3"
    done
    echo "made 10,000 files from ${#files[@]} encodes ($(du -sh mpeg | cut -f1))"
fi
# Four-minute files, as a collection holds them: 150 copies each of a VBR, a CBR and a VBR
# file without a Xing header (1.7 GB).
if [ ! -d long ]; then
    mkdir -p long
    sox -q -n -r 44100 -c 2 -b 16 long.wav synth 240 pinknoise vol 0.5
    lame --quiet -V 2 long.wav long/vbr.mp3
    lame --quiet -b 192 long.wav long/cbr.mp3
    lame --quiet -V 4 -t long.wav long/noxing.mp3
    for i in $(seq 1 150); do
        for kind in vbr cbr noxing; do cp "long/$kind.mp3" "long/$kind-$i.mp3"; done
    done
fi
echo "== melodex info against mp3info -F, 453 files of four minutes"
cache="--cache=$work/info-cache.sqlite"
hyperfine --warmup 1 --runs 5 \
    --command-name "melodex info --no-cache" "$melodex info --no-cache long/*.mp3 > /dev/null" \
    --command-name "melodex info, cached" "$melodex info $cache long/*.mp3 > /dev/null" \
    --command-name "mp3info -F" "mp3info -F -r a -p '%f %v %L %r %Q %o %C %O %e %u %m:%02s\n' long/*.mp3 > /dev/null"

ffprobe_count="${MELODEX_BENCH_FFPROBE_FILES:-1000}"
ls mpeg | sed -n "1,${ffprobe_count}s|^|mpeg/|p" > ffprobe-files.txt
echo "== melodex info against mp3info -F, 10,000 files"
hyperfine --warmup 2 --runs 10 \
    --command-name "melodex info --no-cache" "$melodex info --no-cache mpeg/*.mp3 > /dev/null" \
    --command-name "melodex info --json --no-cache" \
    "$melodex info --json --no-cache mpeg/*.mp3 > /dev/null" \
    --command-name "melodex info, cached" "$melodex info $cache mpeg/*.mp3 > /dev/null" \
    --command-name "mp3info -F" "mp3info -F -r a -p '%f %v %L %r %Q %o %C %O %e %u %m:%02s\n' mpeg/*.mp3 > /dev/null"
echo "== melodex info against one ffprobe per file, $ffprobe_count files"
hyperfine --warmup 0 --runs 3 \
    --command-name "melodex info --no-cache" \
    "$melodex info --no-cache \$(cat ffprobe-files.txt) > /dev/null" \
    --command-name "ffprobe per file" \
    "while read -r f; do ffprobe -v error -show_streams \"\$f\"; done < ffprobe-files.txt > /dev/null"

# 3. info on other formats: three lengths of a tone, each in two settings of each encoder,
# copied until there are 2,000 files of each format.
if [ ! -d formats ]; then
    mkdir -p encodes formats
    for seconds in 3 7 12; do
        sox -q -n -r 44100 -c 2 -b 16 "tone$seconds.wav" synth "$seconds" sine 440 sine 660 \
            vol 0.5 fade 0 "$seconds" 1
        flac -s -f -5 "tone$seconds.wav" -o "encodes/$seconds-5.flac"
        flac -s -f -8 "tone$seconds.wav" -o "encodes/$seconds-8.flac"
        oggenc -Q -q 3 "tone$seconds.wav" -o "encodes/$seconds-3.ogg"
        oggenc -Q -q 6 "tone$seconds.wav" -o "encodes/$seconds-6.ogg"
        ffmpeg -v error -y -i "tone$seconds.wav" -c:a aac -b:a 128k "encodes/$seconds-128.m4a"
        ffmpeg -v error -y -i "tone$seconds.wav" -c:a aac -b:a 192k "encodes/$seconds-192.m4a"
    done
    for ending in flac ogg m4a; do
        files=(encodes/*."$ending")
        for i in $(seq 0 1999); do
            cp "${files[$((i % ${#files[@]}))]}" "formats/track$(printf %04d "$i").$ending"
        done
    done
    echo "made 6,000 files of three formats ($(du -sh formats | cut -f1))"
fi
ls formats | sed -n '1~10s|^|formats/|p' > ffprobe-formats.txt
echo "== melodex info against mediainfo --Output=JSON, 6,000 FLAC, Ogg Vorbis and AAC files"
hyperfine --warmup 2 --runs 10 \
    --command-name "melodex info --no-cache" "$melodex info --no-cache formats/* > /dev/null" \
    --command-name "melodex info --json --no-cache" \
    "$melodex info --json --no-cache formats/* > /dev/null" \
    --command-name "melodex info, cached" "$melodex info $cache formats/* > /dev/null" \
    --command-name "mediainfo --Output=JSON" "mediainfo --Output=JSON formats/* > /dev/null"
echo "== melodex info against one ffprobe per file, $(wc -l < ffprobe-formats.txt) of those files"
hyperfine --warmup 0 --runs 3 \
    --command-name "melodex info --no-cache" \
    "$melodex info --no-cache \$(cat ffprobe-formats.txt) > /dev/null" \
    --command-name "ffprobe per file" \
    "while read -r f; do ffprobe -v error -show_streams \"\$f\"; done < ffprobe-formats.txt > /dev/null"
