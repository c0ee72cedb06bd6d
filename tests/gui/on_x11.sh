#!/bin/sh
# Runs a test program on a fresh virtual X display with a window manager
# (Openbox), the way the windows meet a user's desktop.
set -eu
if [ -z "${ON_X11_INSIDE:-}" ]; then
  ON_X11_INSIDE=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true' EXIT
sleep 1
QT_QPA_PLATFORM=xcb "$@"
