#!/usr/bin/env bash
# Installs what is missing, builds the offline renderer, makes the demo stems
# and renders them as one session: demo/mix.wav, and what every instance
# decided (EQ, dynamics, sends, levels) in demo/decisions.json.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
./tools/build.sh quenta-render
python3 tools/make-demo-stems.py demo/stems

# The demo keeps its own home folder, with one engineer rulebook that the
# session file names, so it never reads or writes the user's ~/.quenta; and it
# never talks to the network (no update check, no analysis service).
export HOME="$PWD/demo/home"
mkdir -p "$HOME/.quenta/rulebooks"
cp tools/demo/demo_engineer.json "$HOME/.quenta/rulebooks/"
printf '{ "engineer": "demo_engineer" }\n' >"$HOME/.quenta/session.json"
export QUENTA_UPDATE_URL=""
unset TAVELO_BRAIN_URL

shopt -s nullglob
./build/quenta-render -o demo/mix.wav --report demo/decisions.json demo/stems/*.wav
echo "wrote $PWD/demo/decisions.json (what every instance decided)"
