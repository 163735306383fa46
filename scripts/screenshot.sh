#!/usr/bin/env bash
# Builds the program, starts the real window under a virtual display from a fresh program
# folder (a copy of the executable in an empty temporary folder, with the built-in default
# settings and the sample month in its month history), clicks the sample's month as a user
# would, and writes the window's picture, counted, to docs/screenshot.png; then opens the input
# box of 新增條件 and writes its picture to docs/inputbox.png.
# Usage: scripts/screenshot.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}
out=$root/docs/screenshot.png
box=$root/docs/inputbox.png

scripts/install-deps.sh imagemagick x11-utils xdotool
if [ "$build" = build/release ]; then cmake --preset release >/dev/null; fi
cmake --build "$build" --target TALYgauge

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$build/TALYgauge" "$folder/"
cp -r samples/claim-11403 "$folder/"
{ cat resources/default.ini; printf '\r\n[TALYdata]\r\n11403=%s\r\n' "$folder/claim-11403"; } >"$folder/TALY.ini"

export TALY_FOLDER=$folder TALY_OUT=$out TALY_BOX=$box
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
    # The first label of the month list (at 846,55 in the window) reopens and counts the sample.
    xdotool mousemove --window "$id" 880 64 click 1
    sleep 1
    import -window "$id" "png:$TALY_OUT"
    # 新增條件 (at 747,127) opens the input box, one of the standard dialogs, in Chinese.
    xdotool mousemove --window "$id" 787 139 click 1
    box=
    for _ in $(seq 50); do
        box=$(xwininfo -root -tree | awk "/\"輸入代碼\"/ {print \$1; exit}")
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -z "$box" ]; then echo "the input box did not appear" >&2; xwininfo -root -tree >&2; kill $pid; exit 1; fi
    sleep 1
    import -window "$box" "png:$TALY_BOX"
    kill $pid
    wait $pid 2>/dev/null || true
'
echo "wrote $out and $box"
