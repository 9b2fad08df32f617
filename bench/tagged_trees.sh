# Sourced by the benchmarks on the tags benchmark's trees (bench/tagged_tree.cpp), after they
# installed what they need: builds melodex and the tools, and `tagged_trees NAME` makes the
# work folder (MELODEX_BENCH_DIR keeps it, else a fresh /tmp/melodex-NAME-XXXXXX removed at
# the end) with 20,000 files in tagged/ and 2,000 in tagged-small/, and goes into it.
# `mount_delayed` mounts the delaying file system (1 ms an operation) over tagged-small/ at
# $mount.
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j "${MELODEX_JOBS:-6}" --target melodex tagged_tree delay_fs >/dev/null
melodex="$PWD/build-bench/melodex"
tree_tool="$PWD/build-bench/bench/tagged_tree"
delay_fs="$PWD/build-bench/bench/delay_fs"
. bench/compare_rounds.sh

tagged_trees() {
    if [ -n "${MELODEX_BENCH_DIR:-}" ]; then
        work="$MELODEX_BENCH_DIR"
        mkdir -p "$work"
    else
        work="$(mktemp -d "/tmp/melodex-$1-XXXXXX")"
    fi
    mount="$work/delayed"
    trap cleanup EXIT
    cd "$work"
    [ -d tagged ] || "$tree_tool" generate tagged 20000
    [ -d tagged-small ] || "$tree_tool" generate tagged-small 2000
}

cleanup() {
    fusermount3 -u "$mount" 2>/dev/null || true
    wait
    [ -n "${MELODEX_BENCH_DIR:-}" ] || rm -rf "$work"
}

mount_delayed() {
    mkdir -p "$mount"
    "$delay_fs" "$work/tagged-small" "$mount" 1 -o max_threads=64 &
    for _ in $(seq 100); do mountpoint -q "$mount" && break; sleep 0.1; done
}
