#!/usr/bin/env bash
# Fails when a source file includes one from a folder above its own layer.
# Layers, lowest first; tests/, bench/, fuzz/ and tools/ stand outside them.
#
#   scripts/check-layers.sh [tree]   (default: this repository)
#
# Every #include counts, quoted or angled, written with "..", from a file at any depth: a
# file's layer is the top folder it lies in, and an include's layer is the top folder of the
# file it names, found as the compiler finds it (a quoted name beside the including file first,
# then from the tree's root, which is the only include folder of ours).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
layers=(platform core claims update locate gui)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

# Folds "." and ".." out of a relative path into REPLY; a path that climbs out of the tree
# keeps a leading "..".
normalize() {
    local IFS=/ part out=()
    for part in $1; do
        case "$part" in
        '' | .) ;;
        ..) if [ ${#out[@]} -gt 0 ] && [ "${out[-1]}" != .. ]; then unset 'out[-1]'; else out+=(..); fi ;;
        *) out+=("$part") ;;
        esac
    done
    REPLY="${out[*]}"
}

status=0
report() {
    echo "$1" >&2
    status=1
}
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"]'
while IFS= read -r -d '' file; do
    folder=${file%%/*}
    own=${rank[$folder]}
    dir=${file%/*}
    n=0
    while IFS= read -r text || [ -n "$text" ]; do
        n=$((n + 1))
        [[ $text =~ $include_re ]] || continue
        kind=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
        if [ "$kind" = '"' ] && { [[ $name == ./* || $name == ../* ]] || [ -e "$dir/$name" ]; }; then
            normalize "$dir/$name"
        else
            normalize "$name"
        fi
        target=$REPLY
        if [[ $target == ..* ]]; then
            report "$file:$n: includes $name, which lies outside the tree"
            continue
        fi
        top=${target%%/*}
        [ "$top" != "$target" ] || continue # a bare name: a system or generated header
        [ -n "${rank[$top]+x}" ] || continue  # not one of the layers (Qt, the system, tests)
        if [ "${rank[$top]}" -gt "$own" ]; then
            report "$file:$n: $folder/ includes $target ($top/), a layer above it"
        fi
    done <"$file"
done < <(find "${layers[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
    -o -name '*.in' -o -name '*.inc' \) -print0 2>/dev/null | sort -z)
[ $status -eq 0 ] && echo "layers: every include points down or across"
exit $status
