#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them on a synthetic sound roll.
#
#   bench/run.sh                      every *_bench program of bench/
#   bench/run.sh reader_bench         only the named ones
#   bench/run.sh reader_bench -- --benchmark_filter=readMetadata
#
# Environment: QUILLOX_BENCH_BUILD (build folder, default build-bench),
# QUILLOX_BENCH_ROLL (use this roll folder instead of generating one),
# QUILLOX_ROLL_ARGS (extra options for bench/make_roll.py, e.g. "--count 500").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh libbenchmark-dev

build=${QUILLOX_BENCH_BUILD:-build-bench}
targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  targets+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLOX_BENCH=ON >/dev/null
if [ ${#targets[@]} -eq 0 ]; then
  cmake --build "$build" --target benches
  for exe in "$build"/bench/*_bench; do
    [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
else
  cmake --build "$build" --target "${targets[@]}"
fi

roll=${QUILLOX_BENCH_ROLL:-}
if [ -z "$roll" ]; then
  roll=$(mktemp -d "${TMPDIR:-/tmp}/quillox-roll-XXXXXX")
  trap 'rm -rf "$roll"' EXIT
  # shellcheck disable=SC2086
  python3 bench/make_roll.py "$roll" ${QUILLOX_ROLL_ARGS:-}
fi

for t in "${targets[@]}"; do
  echo "== $t"
  QUILLOX_BENCH_ROLL="$roll" "$build/bench/$t" "$@"
done
