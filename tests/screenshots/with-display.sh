#!/bin/sh
# Runs a program that opens windows: on the current display when there is
# one, otherwise on a virtual screen large enough for the window's full height.
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "no DISPLAY and no xvfb-run: install xvfb and xauth (tools/install-deps.sh)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
