#!/bin/sh
# Runs a program that opens windows: on the current display when there is
# one, otherwise on a virtual screen large enough for the window's full height.
# With --no-glx first, always on a virtual screen whose X server offers no
# OpenGL (no GLX), as remote desktops and some virtual machines do.
no_glx=
if [ "${1:-}" = "--no-glx" ]; then
  no_glx=1
  shift
fi
if [ -n "${DISPLAY:-}" ] && [ -z "$no_glx" ]; then
  exec "$@"
fi
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "no DISPLAY and no xvfb-run: install xvfb and xauth (tools/install-deps.sh)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1920x1080x24${no_glx:+ -extension GLX}" "$@"
