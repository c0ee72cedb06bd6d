#!/bin/sh
# Runs a test of the native windows under Wine on a virtual X display, in a
# Wine prefix of its own (the other Windows tests run without a display,
# where a message box fails at once instead of waiting for a click):
#   on_virtual_display.sh WINE PROGRAM [ARGUMENTS...]
# The display is DIDEROZ_WIN32_DISPLAY when set (make windows-test starts
# one for the whole step); otherwise an Xvfb is started for this run alone.
set -eu
wine=$1
shift
prefix=${DIDEROZ_WIN32_PREFIX:-${WINEPREFIX:-$HOME/.wine}-gui}
own_xvfb=
if [ -z "${DIDEROZ_WIN32_DISPLAY:-}" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  own_xvfb=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  DIDEROZ_WIN32_DISPLAY=:$number
  trap 'kill $own_xvfb 2>/dev/null || true' EXIT INT TERM
fi
status=0
DISPLAY=$DIDEROZ_WIN32_DISPLAY WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$@" || status=$?
exit $status
