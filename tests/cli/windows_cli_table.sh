#!/bin/sh
# Runs the Windows executable under Wine and the Linux executable on the same
# inputs, and checks that both write the same texture to the byte, end with
# the same status and say the same (CR LF read as LF, each with its own
# path). Then the Windows-only rows: the read-only attribute set with
# `attrib +r`, and where the messages go without DIDEROZ_MESSAGES.
# Usage: windows_cli_table.sh <linux dideroz> <dideroz.exe> <samples folder>
# WINE names Wine's loader; WINEPREFIX should be a private prefix.
set -u
linux=$1
windows=$2
samples=$3
wine=${WINE:-/usr/lib/wine/wine64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
# Wine reads the arguments in the locale's encoding.
export LC_ALL=C.UTF-8 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1: $2"; failures=$((failures + 1)); }

# The Windows name of a path on this machine (Wine's drive Z: is /).
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# run_linux <out prefix> <arguments...>: status in $status
run_linux() {
  prefix=$1
  shift
  "$linux" "$@" >"$prefix.out" 2>"$prefix.err" </dev/null
  status=$?
}

# run_windows <out prefix> <arguments...>; the messages to the console, as
# a user who set DIDEROZ_MESSAGES=terminal would see them.
run_windows() {
  prefix=$1
  shift
  DIDEROZ_MESSAGES=${MESSAGES-terminal} "$wine" "$windows" "$@" >"$prefix.raw" 2>"$prefix.rawerr" </dev/null
  status=$?
  tr -d '\r' <"$prefix.raw" >"$prefix.out"
  tr -d '\r' <"$prefix.rawerr" >"$prefix.err"
}

# same <name> <linux file> <windows file> <linux status> <windows status>
# Compares the texture, the status and the messages; in the messages each
# side's own path stands as {file}.
same() {
  name=$1 lfile=$2 wfile=$3 lstatus=$4 wstatus=$5
  wfile_win=$(winpath "$wfile")
  for stream in out err; do
    sed "s|$lfile|{file}|g" "$work/l.$stream" >"$work/l.$stream.n"
    # Backslashes are literal in the Windows path: escape them for sed.
    pattern=$(printf '%s' "$wfile_win" | sed 's/[\\&|]/\\&/g')
    sed "s|$pattern|{file}|g" "$work/w.$stream" >"$work/w.$stream.n"
  done
  if [ "$lstatus" != "$wstatus" ]; then
    fail "$name" "status $lstatus on Linux, $wstatus on Windows, which says '$(cat "$work/w.out" "$work/w.err")'"
  elif ! cmp -s "$work/l.out.n" "$work/w.out.n" || ! cmp -s "$work/l.err.n" "$work/w.err.n"; then
    fail "$name" "messages differ: Linux '$(cat "$work/l.out.n" "$work/l.err.n")', Windows '$(cat "$work/w.out.n" "$work/w.err.n")'"
  elif [ -e "$lfile" ] && ! cmp -s "$lfile" "$wfile"; then
    fail "$name" "the textures differ"
  else
    ok "$name"
  fi
}

# row <name> <input file> <file name> <options...>: the same input rebuilt
# by both executables in folders of the same shape.
row() {
  name=$1 input=$2 file=$3
  shift 3
  rm -rf "$work/lin" "$work/win"
  mkdir -p "$work/lin/$(dirname "$file")" "$work/win/$(dirname "$file")"
  cp "$input" "$work/lin/$file"
  cp "$input" "$work/win/$file"
  run_linux "$work/l" "$work/lin/$file" "$@"
  lstatus=$status
  run_windows "$work/w" "$(winpath "$work/win/$file")" "$@"
  same "$name" "$work/lin/$file" "$work/win/$file" "$lstatus" "$status"
}

# The inputs: every sample class, plain as shipped and compressed.
mkdir -p "$work/inputs"
for sample in "$samples"/*.ace; do
  base=$(basename "$sample" .ace)
  cp "$sample" "$work/inputs/$base.plain.ace"
  cp "$sample" "$work/inputs/$base.compressed.ace"
  "$linux" "$work/inputs/$base.compressed.ace" /s </dev/null >/dev/null 2>&1
done

for input in "$work"/inputs/*.ace; do
  base=$(basename "$input" .ace)
  row "$base" "$input" t.ace
  row "$base /u" "$input" t.ace /u
  row "$base /t" "$input" t.ace /t
  row "$base /U /T /S" "$input" t.ace /U /T /S
done

sign="$work/inputs/sign_alpha.plain.ace"
# Blanks and letters outside ASCII, in the folder and in the name.
row "a path with blanks and other letters" "$sign" "Strecke Ä/Schild ö ✓.ace" /u
# Without quotes its words are tokens of their own: the usage text.
rm -rf "$work/lin" "$work/win"
mkdir -p "$work/lin/Strecke Ä" "$work/win/Strecke Ä"
cp "$sign" "$work/lin/Strecke Ä/Schild ö.ace"
cp "$sign" "$work/win/Strecke Ä/Schild ö.ace"
lpath="$work/lin/Strecke Ä/Schild ö.ace"
wpath=$(winpath "$work/win/Strecke Ä/Schild ö.ace")
# shellcheck disable=SC2086  # split at the blanks on purpose
run_linux "$work/l" $lpath
lstatus=$status
# shellcheck disable=SC2086
run_windows "$work/w" $wpath
# The hint after the usage text names the first word, each side's own.
same "the same path without quotes" "$work/lin/Strecke" "$work/win/Strecke" "$lstatus" "$status"
printf 'not a texture' >"$work/junk.ace"
row "refusal" "$work/junk.ace" junk.ace
row "refusal with /s" "$work/junk.ace" junk.ace /s
row "an unknown option" "$sign" t.ace /x
row "a minus for the slash" "$sign" t.ace -u
row "four options" "$sign" t.ace /u /u /u /u

# A missing file gives the usage text.
run_linux "$work/l" "$work/missing.ace"
lstatus=$status
run_windows "$work/w" "$(winpath "$work/missing.ace")"
same "a missing file" "$work/missing.ace" "$work/missing.ace" "$lstatus" "$status"

# No arguments: no window in either build here, status 1 on both.
run_linux "$work/l"
lstatus=$status
run_windows "$work/w"
if [ "$lstatus" = 1 ] && [ "$status" = 1 ] && [ -s "$work/w.err" ]; then
  ok "no arguments"
else
  fail "no arguments" "status $lstatus on Linux, $status on Windows: $(cat "$work/w.err")"
fi

# The read-only attribute, set by Windows' own attrib. Its letters stand
# before the file's path, which is cut off so that no letter of the path
# is taken for one.
attributes() {
  "$wine" cmd /c attrib "$(winpath "$1")" 2>/dev/null | tr -d '\r' | sed 's/[A-Za-z]:\\.*$//'
}
rm -rf "$work/lin" "$work/win"
mkdir -p "$work/lin" "$work/win"
cp "$sign" "$work/lin/t.ace"
cp "$sign" "$work/win/t.ace"
chmod a-w "$work/lin/t.ace"
"$wine" cmd /c attrib +r "$(winpath "$work/win/t.ace")" >/dev/null 2>&1
case $(attributes "$work/win/t.ace") in
  *R*) ok "attrib +r marks the texture" ;;
  *) fail "attrib +r marks the texture" "$(attributes "$work/win/t.ace")" ;;
esac
run_linux "$work/l" "$work/lin/t.ace"
lstatus=$status
run_windows "$work/w" "$(winpath "$work/win/t.ace")"
same "read-only, nobody to answer" "$work/lin/t.ace" "$work/win/t.ace" "$lstatus" "$status"
if cmp -s "$sign" "$work/win/t.ace"; then ok "read-only texture untouched"; else fail "read-only texture untouched" "it changed"; fi
run_linux "$work/l" "$work/lin/t.ace" /s
lstatus=$status
run_windows "$work/w" "$(winpath "$work/win/t.ace")" /s
same "read-only with /s" "$work/lin/t.ace" "$work/win/t.ace" "$lstatus" "$status"
case $(attributes "$work/win/t.ace") in
  *R*) fail "the mark is cleared by /s" "$(attributes "$work/win/t.ace")" ;;
  *) ok "the mark is cleared by /s" ;;
esac

# Without DIDEROZ_MESSAGES and without a console the program answers in a
# box; Wine has no display to show it on, so its text lands on standard
# error and nothing waits for a click.
MESSAGES= run_windows "$work/w" "$(winpath "$work/missing.ace")"
if [ "$status" = 2 ] && [ ! -s "$work/w.out" ] && grep -q '^command line options:' "$work/w.err"; then
  ok "boxes without a console"
else
  fail "boxes without a console" "status $status, out '$(cat "$work/w.out")', err '$(cat "$work/w.err")'"
fi

# The batch mode on the console: the same lines, JSON and statuses as on
# Linux over trees of the same shape, each side's root as {root}, the
# separators as "/" and the elapsed time left out; the same textures after.
batch_tree() {
  rm -rf "$1"
  mkdir -p "$1/Strecke Ä/tief" "$1/leer"
  cp "$sign" "$1/Schild ö.ace"
  cp "$work/inputs/fence_mask.compressed.ace" "$1/Strecke Ä/zaun.ace"
  cp "$work/inputs/ballast_colour.plain.ace" "$1/Strecke Ä/tief/b.ace"
  cp "$work/junk.ace" "$1/junk.ace"
}
normalise() {
  root_pattern=$(printf '%s' "$2" | sed 's/[\\&|]/\\&/g')
  # A backslash in JSON is written twice.
  sed -e 's|\\\\|\\|g' -e "s|$root_pattern|{root}|g" -e 's|\\|/|g' -e 's/ in [0-9.]* s$/ in * s/' \
      -e 's/"elapsed_seconds":[0-9.]*/"elapsed_seconds":*/' "$1"
}
# batch_row <name> <options...>: both executables over their own tree,
# made by $tree.
tree=batch_tree
batch_row() {
  name=$1
  shift
  "$tree" "$work/lin"
  "$tree" "$work/win"
  run_linux "$work/l" "$@" "$work/lin"
  lstatus=$status
  run_windows "$work/w" "$@" "$(winpath "$work/win")"
  for stream in out err; do
    normalise "$work/l.$stream" "$work/lin" >"$work/l.$stream.n"
    normalise "$work/w.$stream" "$(winpath "$work/win")" >"$work/w.$stream.n"
  done
  if [ "$lstatus" != "$status" ]; then
    fail "$name" "status $lstatus on Linux, $status on Windows"
  elif ! cmp -s "$work/l.out.n" "$work/w.out.n" || ! cmp -s "$work/l.err.n" "$work/w.err.n"; then
    fail "$name" "output differs: Linux '$(cat "$work/l.out.n" "$work/l.err.n")', Windows '$(cat "$work/w.out.n" "$work/w.err.n")'"
  elif ! diff -r "$work/lin" "$work/win" >/dev/null; then
    fail "$name" "the textures differ"
  else
    ok "$name"
  fi
}
batch_row "batch: check a tree" -rn
batch_row "batch: rebuild a tree" -r -j 4
batch_row "batch: rebuild uncompressed, JSON" -r -u --json
batch_row "batch: a folder without -r, verbose" -v -t
batch_row "batch: usage error" -q -v
# make_dxt1 <path> <side> <channel count> <seed>: a plain DXT1 texture of
# noise blocks at every level (so its lower levels are stale), raw levels 0.
make_dxt1() {
  LC_ALL=C awk -v side="$2" -v cc="$3" -v seed="$4" 'BEGIN {
    n = 0; for (s = side; s > 0; s = int(s / 2)) n++
    table = 168 + 16 * cc; at = table + 4 * n
    printf "SIMISA@@@@@@@@@@"; w(1); w(17); w(side); w(side); w(18); w(cc); w(0)
    printf "Unknown"; z(9); z(108)
    split("8 3 8 4 8 5 1 2", ch, " ")
    for (k = 0; k < cc; k++) { w(ch[2 * k + 1]); w(0); w(ch[2 * k + 2]); w(0) }
    for (s = side; s > 0; s = int(s / 2)) {
      w(at - 16)
      at += s >= 4 ? 4 + s * s / 2 : (s == 2 ? 2 * (6 + (cc == 4)) : 3 + (cc == 4))
    }
    state = seed
    for (s = side; s >= 4; s = int(s / 2)) {
      w(s * s / 2)
      for (i = 0; i < s * s / 2; i++) { state = (state * 1103515245 + 12345) % 2147483648; b(int(state / 65536) % 256) }
    }
    z(2 * (6 + (cc == 4)) + 3 + (cc == 4))
  }
  function b(v) { printf "%c", v }
  function w(v) { b(v % 256); b(int(v / 256) % 256); b(int(v / 65536) % 256); b(int(v / 16777216) % 256) }
  function z(count,  i) { for (i = 0; i < count; i++) b(0) }' >"$1"
}
# Stale DXT1 textures of both channel counts: both executables rebuild
# them to the same bytes, and tell the same PSNR.
dxt1_tree() {
  rm -rf "$1"
  mkdir -p "$1/sub"
  make_dxt1 "$1/trans.ace" 64 4 7
  make_dxt1 "$1/sub/opaque.ace" 32 3 9
}
tree=dxt1_tree
batch_row "batch: DXT1 refused without --dxt1" -r --json
batch_row "batch: DXT1 rebuilt" -r --dxt1
batch_row "batch: DXT1 rebuilt uncompressed" -r -u --dxt1 --json
batch_row "batch: DXT1 checked, verbose" -rnv --dxt1
batch_row "batch: DXT1 checked, JSON" -rn --dxt1 --json
tree=batch_tree
run_linux "$work/l" --help
run_windows "$work/w" --help
if [ "$status" = 0 ] && cmp -s "$work/l.out" "$work/w.out"; then ok "batch: --help"; else fail "batch: --help" "status $status"; fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
