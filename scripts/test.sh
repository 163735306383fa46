#!/usr/bin/env bash
# Builds everything with Address and UB sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.sh
scripts/check-format.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
# The fuzz targets are built (not run) so that they never fall behind the core.
fuzz/run.sh 0
