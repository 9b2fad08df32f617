#!/usr/bin/env bash
# Builds the benchmarks (build dir build-bench) and runs the folder scan against find and fd
# on a generated tree: on the local disk (warm, and cold when run as root) and through the
# delaying file system (bench/delay_fs.cpp), mounted here over the same tree twice, with
# 0.5 ms and 2 ms a directory operation, and unmounted at the end. Arguments go to the
# benchmark program (for example --benchmark_filter=none to print only the side-by-side
# comparisons); MELODEX_BENCH_TREE=DIR keeps the tree in DIR; MELODEX_BENCH_DELAYS="0.5 2"
# chooses the delays (empty: none).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev findutils time fd-find libfuse3-dev fuse3
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j "${MELODEX_JOBS:-6}" --target folder_scan_bench delay_fs

work=$(mktemp -d /tmp/melodex-bench-XXXXXX)
tree=${MELODEX_BENCH_TREE:-$work/music}
mounts=()
cleanup() {
    for mount in "${mounts[@]}"; do
        fusermount3 -u "$mount" 2>/dev/null || true
    done
    wait
    if [ -z "${MELODEX_BENCH_TREE:-}" ]; then rm -rf "$work"; else rmdir "$work"/d* "$work" 2>/dev/null || true; fi
}
trap cleanup EXIT

[ -e "$tree" ] || build-bench/bench/folder_scan_bench --generate-tree="$tree"
mount_delays=""
for delay in ${MELODEX_BENCH_DELAYS-0.5 2}; do
    mount=$work/d$delay
    mkdir -p "$mount"
    # A network share answers many requests at once: the file system gets threads enough.
    build-bench/bench/delay_fs "$tree" "$mount" "$delay" -o max_threads=64 &
    mounts+=("$mount")
    for _ in $(seq 100); do mountpoint -q "$mount" && break; sleep 0.1; done
    mountpoint -q "$mount" || { echo "the delaying file system did not mount on $mount" >&2; exit 1; }
    mount_delays+="$delay=$mount "
done
MELODEX_BENCH_TREE=$tree MELODEX_BENCH_MOUNTS=$mount_delays build-bench/bench/folder_scan_bench "$@"
