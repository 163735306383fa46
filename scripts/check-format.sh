#!/usr/bin/env bash
# Fails when a C++ file in the tree differs from what .clang-format makes of it.
# scripts/check-format.sh --fix formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "format: the files above differ from .clang-format; run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "format: every C++ file matches .clang-format"
