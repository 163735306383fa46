#!/usr/bin/env bash
# Fails when a C++ file in the tree differs from what .clang-format makes of it.
#
#   scripts/check-format.sh [--fix] [tree]   (default: this repository)
#
# --fix formats them in place instead. The files are found in the tree itself (build folders
# and hidden folders left out), so an unpacked archive of the sources is checked like a clone.
# A tree without any C++ file fails: a check of nothing proves nothing. Standard input is never
# read. The formatter is the one version that scripts/install-deps.sh installs.
set -euo pipefail
fix=false
if [ "${1:-}" = "--fix" ]; then
    fix=true
    shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
format=${TALY_CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
    echo "format: $format is needed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -d '' -t files < <(find . \( -path ./build -o -path './build-*' -o -path './.*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
    echo "format: no C++ file found under $root" >&2
    exit 1
fi
if $fix; then
    "$format" -i -- "${files[@]}" </dev/null
    exit 0
fi
if ! "$format" --dry-run -Werror -- "${files[@]}" </dev/null; then
    echo "format: the files above differ from .clang-format; run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "format: all ${#files[@]} C++ files match .clang-format"
