#!/usr/bin/env bash
# Installs what is missing, builds the offline renderer, makes the demo stems
# and renders them as one session: demo/mix.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
./tools/build.sh quenta-render
python3 tools/make-demo-stems.py demo/stems

# The demo never talks to the network: no update check, no analysis service.
export QUENTA_UPDATE_URL=""
unset TAVELO_BRAIN_URL
shopt -s nullglob
./build/quenta-render -o demo/mix.wav demo/stems/*.wav
