#!/usr/bin/env bash
# Builds and runs quenta-perf: the every-stage strip against real time and
# against the peer LV2 chain (one pinned core), and a 32-track session render
# across every core. Arguments go to quenta-perf (--help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/build.sh quenta-perf quenta-render >/dev/null
exec ./build/quenta-perf "$@"
