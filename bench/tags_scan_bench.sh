#!/usr/bin/env bash
# The scan with tags (`melodex scan -t`) against a single-threaded loop of our own that opens
# each file with TagLib and reads its title and artist (bench/tagged_tree.cpp), side by side in
# alternating rounds, medians of wall and CPU (user + system) time:
#   1. local disk, warm cache, on 20,000 tagged files in 1,000 album folders (ID3v2.3 and 2.4
#      tags of a few hundred bytes to 100 KB, a tenth with ID3v1 only and a tenth with APEv2
#      only; target: at most 0.5x the loop), beside `exiftool -fast2` and a mutagen loop (the
#      users' alternatives, a few rounds: they take seconds);
#   2. through the delaying file system (bench/delay_fs.cpp, 1 ms on every directory and file
#      operation) on 2,000 of such files (the loop takes about a minute a round there; target:
#      at most 0.15x the loop);
#   3. the scan's peak memory on the 20,000 files (GNU time; target: under 64 MB).
# MELODEX_BENCH_DIR=DIR keeps the trees in DIR for later runs; MELODEX_BENCH_ROUNDS (default
# 7) and MELODEX_BENCH_DELAYED_ROUNDS (default 3) set the rounds. Needs /dev/fuse for step 2.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev time libfuse3-dev fuse3 python3 \
    python3-mutagen libimage-exiftool-perl
. bench/tagged_trees.sh
tagged_trees tags-bench

cat > mutagen_loop.py <<'PY'
import os, sys
from mutagen.easyid3 import EasyID3
from mutagen.id3 import ID3NoHeaderError
pairs = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        if not name.endswith(".mp3"):
            continue
        try:
            tags = EasyID3(os.path.join(folder, name))
            if tags.get("title") and tags.get("artist"):
                pairs += 1
        except (ID3NoHeaderError, Exception):
            pass
print(pairs)
PY


echo "== local disk, warm cache, 20,000 files"
cat tagged/*/*/* > /dev/null
compare "${MELODEX_BENCH_ROUNDS:-7}" \
    "$melodex scan -t -q --no-cache --csv=/dev/null tagged" \
    "$tree_tool taglib-loop tagged"
echo "== the users' alternatives, 3 rounds"
compare 3 \
    "$melodex scan -t -q --no-cache --csv=/dev/null tagged" \
    "exiftool -fast2 -r -q -q -ext mp3 -Title -Artist tagged" \
    "/usr/bin/python3 mutagen_loop.py tagged"

if [ -e /dev/fuse ]; then
    echo "== through the delaying file system, 1 ms an operation, 2,000 files"
    mount_delayed
    compare "${MELODEX_BENCH_DELAYED_ROUNDS:-3}" \
        "$melodex scan -t -q --no-cache --csv=/dev/null $mount" \
        "$tree_tool taglib-loop $mount"
else
    echo "== no /dev/fuse: the delayed comparison is skipped"
fi

echo "== peak memory of the scan, 20,000 files"
/usr/bin/time -f "  %M KB peak resident" "$melodex" scan -t -q --no-cache --csv=/dev/null tagged
