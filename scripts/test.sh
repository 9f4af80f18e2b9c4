#!/usr/bin/env bash
# Sets up, builds and runs every test: the full build (with Qt, offscreen), a
# syntax-only pass of the application's code against libc++ (Apple's C++
# library), a second build of the Qt-free code with AddressSanitizer and
# UndefinedBehaviorSanitizer, a third of the Qt-free code with
# ThreadSanitizer, and the fuzz harnesses (clang): every seed replayed, then
# each harness for 30 s. Any sanitizer report or broken fuzz property fails the
# run. Playback tests play through the paced null output (QUILLOX_NULL_OUTPUT,
# set by CTest).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

# The application's code must also build against libc++, Apple's C++ library.
scripts/libcxx-check.py build .

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQUILLOX_WITH_QT=OFF -DQUILLOX_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLOX_WITH_QT=OFF -DQUILLOX_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

scripts/fuzz.sh --replay
scripts/fuzz.sh 30
