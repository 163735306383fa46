#!/usr/bin/env bash
# Fails when a source file includes one from a folder above its own layer.
# Layers, lowest first; tests/, bench/, fuzz/ and tools/ stand outside them.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform core claims update locate gui)
rank() {
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
status=0
for folder in "${layers[@]}"; do
    own=$(rank "$folder")
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$text")
        r=$(rank "$target")
        if [ "$r" -gt "$own" ]; then
            echo "$file:$line: $folder/ includes $target/, a layer above it" >&2
            status=1
        fi
    done < <(grep -Hn '#include "[^"]*/' "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
done
[ $status -eq 0 ] && echo "layers: every include points down or across"
exit $status
