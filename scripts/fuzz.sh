#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, in build-fuzz/) and runs each over
# its seed corpus for the given time, then prints per harness the runs, the
# coverage and any failure with the input that caused it.
#
# Usage: scripts/fuzz.sh [seconds] [harness ...]   run (default 60 s each, every harness)
#        scripts/fuzz.sh --replay [harness ...]    run every seed once through each harness
#
# The seeds are the checked-in ones of fuzz/seeds/ (hand-made and regression
# inputs) and, when the recorder corpus is on this machine, those that
# fuzz/make_seeds.py cuts from it into build-fuzz/seeds/ first: the corpus
# files are never copied into the repository. New inputs found on the way go
# to build-fuzz/fuzz-work/<harness>/ (kept for the next run), failures to
# build-fuzz/fuzz-failures/<harness>/; neither seed folder is written. An input
# that made a harness fail belongs in fuzz/seeds/ once the fault is mended.
# Exits non-zero when any harness failed. QUILLOX_FUZZ_NO_BUILD=1 skips the
# build and the seed making (for several runs at once over one build folder).
set -euo pipefail
cd "$(dirname "$0")/.."

replay=0
seconds=60
if [ "${1:-}" = "--replay" ]; then
  replay=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(reader writer ixml description settings)

build=${QUILLOX_FUZZ_BUILD:-build-fuzz}
# Several runs of this script at once share one build: only the first need build.
if [ -z "${QUILLOX_FUZZ_NO_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLOX_WITH_QT=OFF -DQUILLOX_FUZZ=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target $(printf 'fuzz_%s ' "${harnesses[@]}") >/dev/null
  python3 fuzz/make_seeds.py "$build/seeds"
fi

# The seed folders of a corpus: the checked-in one and, when made, the one cut
# from the recorder files.
seedsOf() {
  local dir
  for dir in fuzz/seeds "$build/seeds"; do
    [ -d "$dir/$1" ] && echo "$dir/$1"
  done
  return 0
}
corpusOf() {
  case $1 in
    reader|writer) echo wav ;;
    *) echo "$1" ;;
  esac
}

status=0
for h in "${harnesses[@]}"; do
  work="$build/fuzz-work/$h"
  replayWork="$build/fuzz-replay/$h"
  failures="$build/fuzz-failures/$h"
  log="$build/fuzz-$h.log"
  mkdir -p "$work" "$failures"
  mapfile -t seeds < <(seedsOf "$(corpusOf "$h")")
  common=(-dict=fuzz/quillox.dict -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$failures/"
          -print_final_stats=1)
  if [ $replay -eq 1 ]; then
    # Every seed of every harness: a file that broke one harness is a fair
    # test of the others too. libFuzzer writes into its first folder only, so
    # that is an empty scratch one.
    rm -rf "$replayWork"
    mkdir -p "$replayWork"
    mapfile -t all < <(for c in wav ixml description settings; do seedsOf "$c"; done)
    args=(-runs=0 "$replayWork" "${all[@]}")
  else
    args=(-max_total_time="$seconds" -max_len=16384 "$work" "${seeds[@]}")
  fi
  ok=1
  "$build/fuzz/fuzz_$h" "${common[@]}" "${args[@]}" >"$log" 2>&1 || ok=0
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
  if [ $ok -eq 1 ]; then
    printf '%-12s ok      runs %-10s %s\n' "$h" "${runs:-?}" "${cov:-}"
  else
    status=1
    input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
    printf '%-12s FAILED  runs %-10s %s\n' "$h" "${runs:-?}" "${cov:-}"
    grep -m1 -E 'property broken|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error' "$log" \
      | sed 's/^/             /' || true
    echo "             input: ${input:-see $log}"
    echo "             log:   $log"
  fi
done
exit $status
