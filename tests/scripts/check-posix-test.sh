#!/usr/bin/env bash
# The POSIX check sees a POSIX header included where a system without POSIX would compile it: in
# a layer, a suite, a benchmark, a support file of every OS, a suite dropped from the POSIX-only
# list, and in the branches of a guard that are not for POSIX. Each is planted alone in a copy.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
folders=(core claims update locate gui tests bench fuzz tools)
check() { "$repo/scripts/check-posix.sh" "$tree"; }
fresh() {
    rm -rf "$tree"
    mkdir -p "$tree"
    for f in "${folders[@]}"; do cp -r "$repo/$f" "$tree/"; done
}
status=0
fail() {
    echo "check-posix-test: $*" >&2
    status=1
}

# plant <file> <n> <line>...: appends the lines to the file (made, with its folder, if missing)
# and expects the check to fail and name that file and the n-th line planted.
plant() {
    local file=$1 n=$2 line out
    shift 2
    fresh
    mkdir -p "$(dirname "$tree/$file")"
    touch "$tree/$file"
    line=$(($(wc -l <"$tree/$file") + n))
    printf '%s\n' "$@" >>"$tree/$file"
    if out=$(check 2>&1); then
        fail "passed with '$*' in $file"
    elif ! grep -qF "$file:$line:" <<<"$out"; then
        fail "'$*' in $file not named at line $line: $out"
    fi
}
# passes <file> <line>...: the same lines in that file pass.
passes() {
    local file=$1 out
    shift
    fresh
    mkdir -p "$(dirname "$tree/$file")"
    printf '%s\n' "$@" >>"$tree/$file"
    out=$(check 2>&1) || fail "fails on '$*' in $file: $out"
}

fresh
out=$(check 2>&1) || fail "fails on the tree as it is: $out"

plant core/text.cpp 1 '#include <unistd.h>'
plant locate/sub/deep.h 1 ' #  include <sys/stat.h>'
plant tests/core/tst_settings.cpp 1 '#include <signal.h>'
plant bench/bench_search.cpp 1 '#include <sys/resource.h>'
plant tests/support/hostile.cpp 1 '#include "fcntl.h"'
plant fuzz/new_target.cpp 1 '#include <linux/capability.h>'
# Not guarded: the #else of a guard, an #ifndef's first branch, after the guard's #endif, an
# #elif, a guard that only starts a longer condition.
plant tests/update/tst_replace.cpp 3 '#ifdef Q_OS_UNIX' '#else' '#include <pwd.h>' '#endif'
plant tests/update/tst_replace.cpp 2 '#ifndef Q_OS_UNIX' '#include <pwd.h>' '#else' '#endif'
plant tests/update/tst_replace.cpp 5 '#ifdef Q_OS_UNIX' '#if 1' '#endif' '#endif' '#include <poll.h>'
plant tests/update/tst_replace.cpp 3 '#if defined(Q_OS_UNIX)' '#elif 1' '#include <poll.h>' '#endif'
plant tests/update/tst_replace.cpp 2 '#if defined(Q_OS_UNIX) || 1' '#include <poll.h>' '#endif'

# A suite taken off the POSIX-only list is checked again.
fresh
sed -i 's| gui/tst_lockfiles.cpp||' "$tree/tests/CMakeLists.txt"
if out=$(check 2>&1); then
    fail "passed with tst_lockfiles.cpp off the POSIX-only list"
elif ! grep -qF "tests/gui/tst_lockfiles.cpp:" <<<"$out"; then
    fail "tst_lockfiles.cpp off the POSIX-only list is not named: $out"
fi

# Files of one OS, the guards, and headers of every system pass.
passes tests/support/new_posix.cpp '#include <unistd.h>'
passes tests/support/new_linux.cpp '#include <sys/mount.h>'
passes tests/core/tst_new.cpp '#ifdef Q_OS_UNIX' '#if 1' '#endif' '#include <unistd.h>' '#endif'
passes tests/core/tst_new.cpp '#if defined(Q_OS_LINUX)' '#include <sys/mount.h>' '#endif'
passes tests/core/tst_new.cpp '#ifndef Q_OS_UNIX' '#else' '#include <unistd.h>' '#endif'
passes tests/core/tst_new.cpp '#include <QDir>' '#include <cstdio>' '#include "tests/support/hostile.h"'

[ $status -eq 0 ] && echo "check-posix-test: every planted POSIX include outside a guard was found"
exit $status
