#!/bin/sh
# Runs a command with a virtual X display for the native windows' tests:
#   with_display.sh COMMAND [ARGUMENTS...]
# Starts Xvfb on a free display, and a Wine server for the windows' own
# prefix (WINEPREFIX with "-gui" appended) on that display, set up once
# before the tests run side by side; both are stopped afterwards, whatever
# the command's end. The command sees the display as DIDEROZ_WIN32_DISPLAY;
# DISPLAY itself stays as it was, so no other test meets a display.
set -eu
wine=${WINE:-/usr/lib/wine/wine64}
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$fifo"
rm -f "$fifo"
DIDEROZ_WIN32_DISPLAY=:$number
DIDEROZ_WIN32_PREFIX=${WINEPREFIX:-$HOME/.wine}-gui
export DIDEROZ_WIN32_DISPLAY DIDEROZ_WIN32_PREFIX
stop() {
  WINEPREFIX=$DIDEROZ_WIN32_PREFIX "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap stop EXIT INT TERM
mkdir -p "$DIDEROZ_WIN32_PREFIX"
DISPLAY=$DIDEROZ_WIN32_DISPLAY WINEPREFIX=$DIDEROZ_WIN32_PREFIX "$(dirname "$wine")/wineserver" -p60 || true
DISPLAY=$DIDEROZ_WIN32_DISPLAY WINEPREFIX=$DIDEROZ_WIN32_PREFIX "$wine" cmd /c exit >/dev/null 2>&1 || true
status=0
"$@" || status=$?
exit $status
