#!/usr/bin/env bash
# The layer check sees an include that points up however it is written: angled, with "..",
# from a subfolder, with blanks after the "#". Each is planted alone in a copy of the layers.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
check() { "$repo/scripts/check-layers.sh" "$tree"; }
fresh() {
    rm -rf "$tree"
    mkdir -p "$tree"
    cp -r "$repo"/{platform,core,claims,update,locate,gui} "$tree/"
}
status=0
fail() {
    echo "check-layers-test: $*" >&2
    status=1
}

# plant <file> <line>: appends the line to the file (made, with its folder, if missing) and
# expects the check to fail and name that file and line.
plant() {
    fresh
    mkdir -p "$(dirname "$tree/$1")"
    echo "$2" >>"$tree/$1"
    local line out
    line=$(wc -l <"$tree/$1")
    if out=$(check 2>&1); then
        fail "passed with '$2' in $1"
    elif ! grep -qF "$1:$line:" <<<"$out"; then
        fail "'$2' in $1 not named: $out"
    fi
}

fresh
out=$(check 2>&1) || fail "fails on the layers as they are: $out"

plant claims/tally.cpp '#include <update/download.h>'
plant core/text.cpp '#include "../gui/tfindex.h"'
plant core/sub/window.h '#include "gui/tfindex.h"'
plant core/sub/deeper/window.h '#include "../../../gui/tfindex.h"'
plant platform/hidden.h ' #  include <locate/session.h>'
plant update/download.h '#include <core/../locate/session.h>'
plant core/text.h '#include "../../elsewhere.h"'

# What points down or across passes, from a subfolder too.
fresh
mkdir -p "$tree/locate/sub"
printf '%s\n' '#include "../session.h"' '#include "claims/tally.h"' '#include <core/text.h>' \
    '#include <QDir>' '#include <sys/stat.h>' '#include "ui_tfindex.h"' >"$tree/locate/sub/fine.h"
out=$(check 2>&1) || fail "fails on includes that point down: $out"

[ $status -eq 0 ] && echo "check-layers-test: every planted include that points up was found"
exit $status
