#!/usr/bin/env bash
# Installs what is missing, checks that no include climbs out of its folder,
# builds everything and runs every test (each on its own, then each program
# whole), then the renderer's and the LV2 bundle's checks.
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
./tools/check-includes.sh
./tools/build.sh
jobs=${QUENTA_JOBS:-$(nproc 2>/dev/null || echo 4)}
(cd build && ctest --output-on-failure -j "$jobs")
# CTest gives every test a process of its own. Each program also runs whole,
# once, so that what one test leaves to a later one or to the process's exit
# (a hosted module's last release, a thread still running) fails CI by the
# program's exit status.
for program in quenta-tests-chain quenta-tests-rules quenta-tests; do
    echo "test: $program, every test in one process"
    "build/$program" --gtest_brief=1 || { echo "test: $program failed run whole (exit $?)" >&2; exit 1; }
done
# The room's check without GLX needs a display of its own, which CTest gives it.
echo "test: quenta-screenshots, every test on a display with GLX in one process"
LP_NUM_THREADS=2 sh tests/screenshots/with-display.sh build/quenta-screenshots --gtest_brief=1 \
    --gtest_filter=-RoomWithoutGLX.* \
    || { echo "test: quenta-screenshots failed run whole (exit $?)" >&2; exit 1; }
./tools/check-render.sh
./tools/check-lv2.sh
