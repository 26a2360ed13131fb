#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
./tools/build.sh
jobs=${QUENTA_JOBS:-$(nproc 2>/dev/null || echo 4)}
(cd build && ctest --output-on-failure -j "$jobs")
./tools/check-render.sh
