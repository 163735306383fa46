#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (Address and UB sanitizers on) and runs each of them for
# a number of seconds. What a run finds that adds coverage is merged into fuzz/corpus/<target>/,
# which the replay test of the normal build runs through; crashes land in the build folder.
#
#   fuzz/run.sh [seconds per target, default 60; 0 only builds] [target ...]
#   targets: xmltokenizer xmlclaim claimset10 settings unzipper
#   TALY_FUZZ_BUILD=<folder> picks the build folder (default build/fuzz); TALY_FUZZ_JOBS runs
#   that many fuzzing processes per target (default 1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xmltokenizer xmlclaim claimset10 settings unzipper)
build=${TALY_FUZZ_BUILD:-$root/build/fuzz}
jobs=${TALY_FUZZ_JOBS:-1}

# The clang that scripts/install-deps.sh pins, with its own libFuzzer and sanitizer runtime.
clangxx=${TALY_CLANGXX:-clang++-14}
if ! command -v "$clangxx" >/dev/null; then
    echo "$clangxx is needed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clangxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALY_FUZZ=ON -DTALY_SANITIZE=ON -DTALY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"
[ "$seconds" -gt 0 ] || exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in "${targets[@]}"; do
    exe="$build/fuzz/fuzz_$t"
    saved="$root/fuzz/corpus/$t"
    work="$build/corpus/$t"
    artifacts="$build/artifacts/$t"
    mkdir -p "$saved" "$work" "$artifacts"
    args=(-max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/")
    [ -f "$root/fuzz/$t.dict" ] && args+=(-dict="$root/fuzz/$t.dict")
    echo "== $t: ${seconds}s"
    if [ "$jobs" -gt 1 ]; then
        (cd "$artifacts" && "$exe" "${args[@]}" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
            "$work" "$saved") || status=1
    else
        "$exe" "${args[@]}" -max_total_time="$seconds" "$work" "$saved" || status=1
    fi
    # The saved corpus becomes the smallest set of inputs that covers what the saved and the new
    # inputs cover together, so it stays small.
    fresh=$(mktemp -d)
    "$exe" -merge=1 -use_counters=0 -max_len=8192 "$fresh" "$saved" "$work" 2>&1 | grep -E "MERGE-OUTER: [0-9]+ new files" || true
    if [ -n "$(ls -A "$fresh")" ]; then
        rm -f "$saved"/*
        mv "$fresh"/* "$saved"/
    fi
    rmdir "$fresh"
done
ls "$build"/artifacts/*/crash-* "$build"/artifacts/*/leak-* "$build"/artifacts/*/timeout-* 2>/dev/null &&
    { echo "findings above" >&2; status=1; }
exit $status
