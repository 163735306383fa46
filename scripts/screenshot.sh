#!/usr/bin/env bash
# Builds the program, starts the real window under a virtual display from a fresh program
# folder (a copy of the executable in an empty temporary folder, so it writes its settings
# file from the built-in default) and writes the window's picture to docs/screenshot.png.
# Usage: scripts/screenshot.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}
out=$root/docs/screenshot.png

scripts/install-deps.sh imagemagick x11-utils
if [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target TALYgauge

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$build/TALYgauge" "$folder/"

export TALY_FOLDER=$folder TALY_OUT=$out
xvfb-run -a -s "-screen 0 1100x620x24 -dpi 96" bash -c '
    set -euo pipefail
    ASAN_OPTIONS=detect_leaks=0 "$TALY_FOLDER/TALYgauge" &
    pid=$!
    id=
    for _ in $(seq 100); do
        id=$(xwininfo -root -tree | awk "/\"TALYgauge  / && / 943x487\\+/ {print \$1; exit}")
        [ -n "$id" ] && break
        sleep 0.1
    done
    if [ -z "$id" ]; then echo "the window did not appear" >&2; kill $pid; exit 1; fi
    sleep 1 # let it paint
    import -window "$id" "png:$TALY_OUT"
    kill $pid
    wait $pid 2>/dev/null || true
'
echo "wrote $out"
