#!/usr/bin/env bash
# The test command: checks the layers, the POSIX guards and the format, builds every target
# (tests, benchmarks, tools) with Address and UB sanitizers and as the optimised release that
# ships, builds the fuzz targets, and runs every test suite once in both builds. A failing test fails the command;
# nothing is run again.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh
scripts/check-layers.sh
scripts/check-posix.sh
scripts/check-format.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
cmake --preset release
cmake --build --preset release
ctest --preset release
# The fuzz targets are built (not run) so that they never fall behind the core.
fuzz/run.sh 0
echo "test command: passed in $((SECONDS - start)) s"
