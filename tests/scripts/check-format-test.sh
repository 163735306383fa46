#!/usr/bin/env bash
# The format check on a tree without git metadata, as an unpacked source archive is: it passes
# on well-formatted files, fails on one misformatted file and names it, fails on a tree without
# C++ files, and never waits on standard input (here one that never ends).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
tree=$work/tree
mkfifo "$work/input"
exec 3<>"$work/input" # open for reading and writing: a read waits for good
check() { timeout 60 "$repo/scripts/check-format.sh" "$tree" <&3; }
status=0
fail() {
    echo "check-format-test: $*" >&2
    status=1
}

mkdir -p "$tree/core" "$tree/build/asan"
cp "$repo/.clang-format" "$tree/"
cp "$repo"/core/text.* "$repo"/core/errors.h "$tree/core/"
printf 'int  f( ){return 1;}\n' >"$tree/build/asan/generated.cpp" # build folders are not checked
out=$(check 2>&1) || fail "fails on well-formatted files: $out"

printf 'int  f( ){return 1;}\n' >"$tree/core/bad.cpp"
if out=$(check 2>&1); then
    fail "passed with a misformatted file: $out"
elif ! grep -q 'core/bad.cpp' <<<"$out"; then
    fail "the misformatted file is not named: $out"
fi

rm "$tree"/core/*
if out=$(check 2>&1); then
    fail "passed on a tree without C++ files: $out"
elif ! grep -q 'no C++ file' <<<"$out"; then
    fail "an empty tree fails without saying why: $out"
fi

[ $status -eq 0 ] && echo "check-format-test: a misformatted file and an empty tree fail, without git"
exit $status
