#!/usr/bin/env bash
# Configures and builds the given targets in build/ (all targets when none given).
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD"
jobs=${QUENTA_JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build -j "$jobs" "$@"
