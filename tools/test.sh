#!/usr/bin/env bash
# Installs what is missing, checks that no include climbs out of its folder,
# builds everything and runs every test, then the renderer's and the LV2
# bundle's checks.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
./tools/check-includes.sh
./tools/build.sh
jobs=${QUENTA_JOBS:-$(nproc 2>/dev/null || echo 4)}
(cd build && ctest --output-on-failure -j "$jobs")
./tools/check-render.sh
./tools/check-lv2.sh
