#!/usr/bin/env bash
# Fails when a file outside platform/ includes a POSIX header where a system without POSIX would
# compile it. Such an include is fine only
#   - in a file of one OS, named as platform/ files are (name_posix.cpp, _linux, _elf, _mac);
#   - in a file named in a set(TALY_POSIX_ONLY_SOURCES ...) of tests/ or bench/CMakeLists.txt,
#     which builds it only where the system is POSIX;
#   - between #ifdef Q_OS_UNIX (or Q_OS_LINUX, or #if defined(...) of either) and its #else or
#     #endif, or in the #else of an #ifndef of either.
#
#   scripts/check-posix.sh [tree]   (default: this repository)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
folders=(core claims update locate gui tests bench fuzz tools)

declare -A posixOnly
for list in tests/CMakeLists.txt bench/CMakeLists.txt; do
    [ -f "$list" ] || continue
    # The list may run over several lines; its names are relative to its folder.
    for name in $(tr '\n' ' ' <"$list" | grep -oE 'set\(TALY_POSIX_ONLY_SOURCES[^)]*\)' |
        sed -E 's/^set\(TALY_POSIX_ONLY_SOURCES//; s/\)$//'); do
        posixOnly[${list%/*}/$name]=1
    done
done

files=()
while IFS= read -r -d '' file; do
    [[ ${file##*/} =~ _(posix|linux|elf|mac)\.[a-z.]+$ ]] && continue
    [ -n "${posixOnly[$file]+x}" ] && continue
    files+=("$file")
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
    -o -name '*.in' -o -name '*.inc' \) -print0 2>/dev/null | sort -z)
[ ${#files[@]} -gt 0 ] || {
    echo "check-posix: no source files under $root" >&2
    exit 1
}

# guard[d]: 1 while the branch at depth d is for a POSIX system only, -1 in an #ifndef's first
# branch (its #else is), 0 otherwise.
awk '
function directive(name) { return $0 ~ ("^[ \t]*#[ \t]*" name "([^A-Za-z_]|$)") }
FNR == 1 { depth = 0 }
directive("if") || directive("ifdef") || directive("ifndef") {
    guard[++depth] = 0
    if ($0 ~ /^[ \t]*#[ \t]*ifdef[ \t]+Q_OS_(UNIX|LINUX)([^A-Za-z0-9_]|$)/ ||
        $0 ~ /^[ \t]*#[ \t]*if[ \t]+defined[ \t]*\(?[ \t]*Q_OS_(UNIX|LINUX)[ \t]*\)?[ \t]*(\/[\/*].*)?$/)
        guard[depth] = 1
    else if ($0 ~ /^[ \t]*#[ \t]*ifndef[ \t]+Q_OS_(UNIX|LINUX)([^A-Za-z0-9_]|$)/)
        guard[depth] = -1
    next
}
directive("elif") { if (depth > 0) guard[depth] = 0; next }
directive("else") { if (depth > 0) guard[depth] = guard[depth] == -1 ? 1 : 0; next }
directive("endif") { if (depth > 0) depth--; next }
/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
    name = $0
    sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", name)
    sub(/[>"].*$/, "", name)
    if (name !~ /^((sys|netinet|arpa|net|linux|asm)\/.+|(unistd|fcntl|signal|dirent|pwd|grp|poll|spawn|termios|dlfcn|pthread|sched|semaphore|netdb|libgen|fnmatch|glob|mntent|utime|utmpx|elf|link|ftw|syslog|wordexp|aio|mqueue|strings|ucontext|langinfo|iconv|nl_types|regex|ulimit)\.h)$/)
        next
    for (d = 1; d <= depth; d++)
        if (guard[d] == 1) next
    print FILENAME ":" FNR ": includes <" name "> outside a POSIX-only file or an #ifdef Q_OS_UNIX" > "/dev/stderr"
    bad = 1
}
END { exit bad }
' "${files[@]}" || exit 1
echo "posix: no POSIX header outside platform/ but in files and branches of POSIX systems"
