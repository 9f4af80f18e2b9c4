#!/usr/bin/env bash
# Starts Quillox, setting up whatever is missing first: installs the Debian
# packages the build needs, configures build/ and builds the application.
# Arguments (WAV files, or folders named *.wav) go to the application as they
# stand, relative to the folder this is started from.
# Usage: scripts/run.sh [file.wav ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/bootstrap.sh" qt6-qpa-plugins
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target quillox -j "$(nproc)" >&2

exec "$root/build/app/quillox" "$@"
