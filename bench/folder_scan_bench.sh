#!/usr/bin/env bash
# Builds the benchmarks (build dir build-bench) and runs the folder scan against find on a
# generated tree. Arguments go to the benchmark program (for example --benchmark_filter=none
# to print only the side-by-side comparison); MELODEX_BENCH_TREE=DIR keeps the tree in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev findutils time
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMELODEX_BENCH=ON -DMELODEX_TESTS=OFF >/dev/null
cmake --build build-bench -j 6 --target folder_scan_bench
exec build-bench/bench/folder_scan_bench "$@"
