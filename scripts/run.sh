#!/usr/bin/env bash
# Builds the program and starts it from its own program folder (build/release/TALYgauge),
# where it keeps TALY.ini, temp/ and Update/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target TALYgauge
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
No display found: TALYgauge is a desktop program and needs one.
Start it on a desktop session, or under a virtual display:
    xvfb-run -a -s "-screen 0 1280x800x24" build/release/TALYgauge
MSG
    exit 1
fi
exec build/release/TALYgauge "$@"
