#!/usr/bin/env bash
# The file cache, side by side in alternating rounds (medians of wall and CPU time), on the
# tags benchmark's trees (bench/tagged_tree.cpp):
#   1. local disk, warm page cache, 20,000 tagged files in 1,000 folders: the second
#      `melodex scan -t` (every row counts) against a plain name scan of the same tree
#      (target: at most 1.3x), and the first (filling a new cache) against
#      `melodex scan -t --no-cache` (target: at most 1.15x);
#   2. through the delaying file system (bench/delay_fs.cpp, 1 ms on every operation) on
#      2,000 such files: the second scan against the first (target: at most 0.3x);
#   3. after changing the title tag of 1% of the 20,000 files: the files the next scan opens
#      (strace; target: exactly those) and its list against a scan without the cache.
# MELODEX_BENCH_DIR=DIR keeps the trees in DIR; MELODEX_BENCH_ROUNDS (default 7) and
# MELODEX_BENCH_DELAYED_ROUNDS (default 3) set the rounds. Needs /dev/fuse for step 2.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time libfuse3-dev fuse3 python3 \
    python3-mutagen strace
. bench/tagged_trees.sh
tagged_trees cache-bench
rounds="${MELODEX_BENCH_ROUNDS:-7}"

echo "== local disk, warm cache, 20,000 files: second scan against a plain name scan"
cat tagged/*/*/* > /dev/null
"$melodex" scan -t -q --csv=/dev/null --cache="$work/warm.sqlite" tagged
compare "$rounds" \
    "$melodex scan -t -q --csv=/dev/null --cache=$work/warm.sqlite tagged" \
    "$melodex scan -q --csv=/dev/null tagged"
echo "== the first scan (a new cache) against a scan without the cache"
compare "$rounds" \
    "rm -f $work/first.sqlite*; $melodex scan -t -q --csv=/dev/null --cache=$work/first.sqlite tagged" \
    "rm -f $work/none.sqlite*; $melodex scan -t -q --csv=/dev/null --no-cache tagged"

if [ -e /dev/fuse ]; then
    echo "== through the delaying file system, 1 ms an operation, 2,000 files: second against first"
    mount_delayed
    compare "${MELODEX_BENCH_DELAYED_ROUNDS:-3}" \
        "$melodex scan -t -q --csv=/dev/null --cache=$work/delayed-warm.sqlite $mount" \
        "rm -f $work/delayed-first.sqlite*; $melodex scan -t -q --csv=/dev/null --cache=$work/delayed-first.sqlite $mount"
else
    echo "== no /dev/fuse: the delayed comparison is skipped"
fi

echo "== 1% of the files get a new title: what the next scan opens"
"$melodex" scan -t -q --csv=/dev/null --cache="$work/changed.sqlite" tagged
find tagged -name '*.mp3' | sort | awk 'NR % 100 == 0' > changed.txt
/usr/bin/python3 - changed.txt <<'PY'
import sys
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3NoHeaderError
for path in open(sys.argv[1]).read().split("\n"):
    if not path:
        continue
    try:
        tags = EasyID3(path)
    except ID3NoHeaderError:
        tags = EasyID3()
    tags["title"] = "Changed " + path.rsplit("/", 1)[1]
    tags.save(path)
PY
strace -f -qq -e trace=openat -o opens.txt "$melodex" scan -t -q --csv=with-cache.csv \
    --cache="$work/changed.sqlite" tagged
"$melodex" scan -t -q --csv=without-cache.csv --no-cache tagged
opened=$(grep -c '\.mp3"' opens.txt || true)
echo "  changed: $(wc -l < changed.txt) files; opened by the next scan: $opened"
cmp -s with-cache.csv without-cache.csv && echo "  its list is byte for byte the list without the cache" ||
    echo "  ITS LIST DIFFERS from the list without the cache"
echo "  titles now \"Changed ...\": $(grep -c '^"\?Changed ' with-cache.csv || true)"
