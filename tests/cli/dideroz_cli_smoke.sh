#!/bin/sh
# Runs the dideroz executable as a user would from a terminal without a
# display, and checks what it prints and the status it ends with.
# Usage: dideroz_cli_smoke.sh <dideroz> <sample .ace file>
set -u
program=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

# expect <name> <status> <stdout> <stderr> <command...>; a <stderr> of "*"
# takes whatever the command writes there.
expect() {
  name=$1 status=$2 out=$3 err=$4
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" >"$work/out" 2>"$work/err" </dev/null
  actual=$?
  if [ "$actual" != "$status" ] || [ "$(cat "$work/out")" != "$out" ] ||
     { [ "$err" != "*" ] && [ "$(cat "$work/err")" != "$err" ]; }; then
    echo "FAIL $name: status $actual"
    echo "  stdout: $(cat "$work/out")"
    echo "  stderr: $(cat "$work/err")"
    failures=$((failures + 1))
  else
    echo "ok   $name"
    passed=$((passed + 1))
  fi
}

# header_is <name> <first 8 bytes>
header_is() {
  if [ "$(head -c 8 "$work/Sample Texture.ace")" = "$2" ]; then
    echo "ok   $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1: the file starts with $(head -c 8 "$work/Sample Texture.ace")"
    failures=$((failures + 1))
  fi
}

usage='command line options: dideroz.exe <filename> [/s] [/u] [/t]
/s - suppress popup messages
/u - leave output uncompressed
/t - convert 8-bit alpha to 1-bit (trans)'
nodisplay="dideroz: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset or cannot be reached); give a texture's path to rebuild it from the command line."

cp "$sample" "$work/Sample Texture.ace"
expect "no arguments" 1 "" "$nodisplay" "$program"
# On the terminal road one line after the usage text says what was wrong.
expect "usage" 2 "$usage" \
  "dideroz: $work/missing.ace does not exist; dideroz FILE [/s] [/u] [/t] rebuilds one texture (dideroz --help)" \
  "$program" "$work/missing.ace"
mkdir "$work/MyRoute"
expect "usage for a folder" 2 "$usage" \
  "dideroz: $work/MyRoute/ is a folder; dideroz -r $work/MyRoute/ rebuilds the textures in it (dideroz --help)" \
  "$program" "$work/MyRoute/"

expect "rebuilt" 0 "  Success!       " "" "$program" "$work/Sample Texture.ace"
header_is "rebuilt compressed" 'SIMISA@F'
expect "rebuilt uncompressed" 0 "  Success!       " "" "$program" "$work/Sample Texture.ace" /U
header_is "rebuilt plain" 'SIMISA@@'
expect "silent" 0 "" "" "$program" "$work/Sample Texture.ace" /s
# Opening from a desktop never rebuilds; without a display it cannot open.
cp "$work/Sample Texture.ace" "$work/before.ace"
expect "--open without a display" 1 "" "$nodisplay" "$program" --open "$work/Sample Texture.ace"
if cmp -s "$work/before.ace" "$work/Sample Texture.ace"; then
  echo "ok   --open leaves the texture as it was"; passed=$((passed + 1))
else
  echo "FAIL --open changed the texture"; failures=$((failures + 1))
fi
expect "--open with more is the described line" 2 "$usage" \
  "dideroz: --open does not exist; dideroz FILE [/s] [/u] [/t] rebuilds one texture (dideroz --help)" \
  "$program" --open "$work/Sample Texture.ace" /s
# A texture literally named "--open" is reached as ./--open.
cp "$sample" "$work/--open"
expect "a texture named --open" 0 "  Success!       " "" sh -c 'cd "$1" && "$2" ./--open' sh "$work" "$program"
printf 'not a texture' >"$work/junk.ace"
expect "refused" 1 "" "The file \"$work/junk.ace\" cannot be zelopped." "$program" "$work/junk.ace"
chmod a-w "$work/Sample Texture.ace"
# The question goes to standard error, where it is seen when the output is
# redirected.
expect "read-only without a terminal" 1 "$usage" \
  "This file is marked as read-only.  Zelop anyway? [Y/n] no (no terminal to answer on)" \
  "$program" "$work/Sample Texture.ace"

# On a terminal (a pseudo-terminal through script(1)) the messages and the
# read-only question are there, with a display or without one; with the
# output redirected to a file the question is still asked on the terminal.
cp "$sample" "$work/Terminal.ace"
chmod a-w "$work/Terminal.ace"
printf 'y\n' | env DISPLAY=:97 script -qec "'$program' '$work/Terminal.ace'" /dev/null >"$work/tty"
if grep -q 'This file is marked as read-only.  Zelop anyway? \[Y/n\]' "$work/tty" &&
   grep -q '  Success!       ' "$work/tty" && [ -w "$work/Terminal.ace" ] &&
   [ "$(head -c 8 "$work/Terminal.ace")" = 'SIMISA@F' ]; then
  echo "ok   on a terminal, asked and answered there"
  passed=$((passed + 1))
else
  echo "FAIL on a terminal: $(cat "$work/tty")"
  failures=$((failures + 1))
fi
cp "$sample" "$work/Redirected.ace"
chmod a-w "$work/Redirected.ace"
printf 'y\n' | timeout 20 script -qec "'$program' '$work/Redirected.ace' >'$work/log'" /dev/null >"$work/tty"
if grep -q 'Zelop anyway? \[Y/n\]' "$work/tty" && ! grep -q 'Zelop' "$work/log" &&
   grep -q '  Success!       ' "$work/log" && [ -w "$work/Redirected.ace" ]; then
  echo "ok   on a terminal with the output redirected, asked on the terminal"
  passed=$((passed + 1))
else
  echo "FAIL on a terminal with the output redirected: $(cat "$work/tty") / $(cat "$work/log")"
  failures=$((failures + 1))
fi
script -qec "'$program' '$work/junk.ace' /s" /dev/null >"$work/tty" </dev/null
if grep -q "The file \"$work/junk.ace\" cannot be zelopped." "$work/tty"; then
  echo "ok   on a terminal, a refusal with /s"
  passed=$((passed + 1))
else
  echo "FAIL on a terminal, a refusal with /s: $(cat "$work/tty")"
  failures=$((failures + 1))
fi

# Asked for boxes, the run goes to the windows' executable; without a
# display there it still answers on the terminal.
cp "$sample" "$work/Boxes.ace"
expect "boxes without a display" 0 "  Success!       " "" \
  env DIDEROZ_MESSAGES=boxes "$program" "$work/Boxes.ace"
# Started from a desktop (a display, no terminal) whose display cannot be
# reached: the same (the windowing library may say why on stderr).
expect "unreachable display" 0 "  Success!       " "*" \
  env DISPLAY=:97 "$program" "$work/Boxes.ace" /u
# Opened from a desktop whose display cannot be reached: the windows'
# executable takes the run and says there is no display to open the window
# on (after whatever the windowing library says); a build without windows
# says so. Either way the texture is left alone.
cp "$work/Boxes.ace" "$work/before.ace"
said="$nodisplay"
if [ ! -x "$(dirname "$program")/dideroz-gui" ]; then
  said="dideroz: cannot open the main window (this build has no windows); give a texture's path to rebuild it from the command line."
fi
env DISPLAY=:97 "$program" --open "$work/Boxes.ace" >"$work/out" 2>"$work/err" </dev/null
actual=$?
if [ "$actual" = 1 ] && [ ! -s "$work/out" ] && [ "$(tail -n 1 "$work/err")" = "$said" ] &&
   cmp -s "$work/before.ace" "$work/Boxes.ace"; then
  echo "ok   --open with an unreachable display"
  passed=$((passed + 1))
else
  echo "FAIL --open with an unreachable display: status $actual, stderr $(cat "$work/err")"
  failures=$((failures + 1))
fi
if readelf -d "$program" | grep -q 'libQt'; then
  echo "FAIL the command line links Qt"
  failures=$((failures + 1))
else
  echo "ok   the command line links no Qt"
  passed=$((passed + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
