#!/bin/sh
# Runs the batch mode of the dideroz executable as scripts and users run it:
# in pipes, on a terminal (through script(1)), with awkward file names, its
# JSON read back by python3, and a run ended from outside in the middle.
# Usage: dideroz_batch_smoke.sh <dideroz> <sample .ace file>
set -u
program=$1
sample=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
passed=0

ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# check <name> <condition...>
check() {
  name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name"; fi
}

# run <command...>: status in $status, output in $work/out and $work/err.
run() {
  "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

run "$program" --help
check "--help on stdout, status 0" [ "$status" = 0 -a -s "$work/out" -a ! -s "$work/err" ]
check "--help starts with what the program does" grep -q '^Rebuilds the mip levels of .ace textures' "$work/out"
run "$program" --version
check "--version" [ "$status" = 0 -a "$(cat "$work/out")" = "dideroz 0.2.14" ]
run "$program" --no-such-option "$sample"
check "usage error: status 2, stderr only" [ "$status" = 2 -a ! -s "$work/out" ]
check "usage error names the way out" grep -q "^Try 'dideroz --help' for more information.$" "$work/err"

# A tree with names that need care, in the output and in JSON.
tree="$work/tree"
mkdir -p "$tree/sub folder"
for name in "with blank.ace" "Größe.ace" 'quo"te.ace' 'back\slash.ace' "$(printf 'tab\there.ace')" \
            "$(printf '\377\376.ace')" "-dash.ace" "sub folder/nested.ace"; do
  cp "$sample" "$tree/$name"
done
printf 'no texture' >"$tree/junk.ace"

cd "$tree" || exit 1
run "$program" -rn --json .
check "--json status 1 (a refused file, stale mips)" [ "$status" = 1 ]
check "--json parses back" python3 - "$work/out" <<'PY'
import base64, json, os, sys
lines = open(sys.argv[1], 'rb').read().decode('utf-8').splitlines()
objects = [json.loads(line) for line in lines]
*textures, summary = objects
assert set(summary) == {'summary'}, summary
assert summary['summary']['found'] == len(textures) == 9, (summary, len(textures))
assert summary['summary']['stale'] == 8 and summary['summary']['refused'] == 1, summary
for t in textures:
    assert set(t) >= {'path', 'type_code', 'description', 'action', 'result', 'reason'}, t
    assert t['action'] == 'check', t
    raw = base64.b64decode(t['path_base64']) if 'path_base64' in t else t['path'].encode('utf-8')
    assert os.path.isfile(raw), raw
    assert ('path_base64' in t) == (raw == b'./\xff\xfe.ace'), t
    assert t['result'] in ('stale', 'refused'), t
    if raw == b'./junk.ace':
        assert (t['type_code'], t['description'], t['result']) == (0, 'unknown (0)', 'refused'), t
        assert t['reason'] == 'not a texture (no "SIMISA@" signature)', t
    else:
        assert (t['type_code'], t['result']) == (261, 'stale'), t
names = [t['path'] for t in textures]
assert names[0] == './sub folder/nested.ace', names
PY

# A path that starts with "-" after "--".
run "$program" -n -- -dash.ace
check "-- before -dash.ace" [ "$status" = 1 -a "$(cut -c1-11 "$work/out" | head -1)" = "-dash.ace  " ]
run "$program" -n -dash.ace
check "-dash.ace without -- is a usage error" [ "$status" = 2 ]

# In a pipe no progress line, on a terminal one that is cleared at the end.
"$program" -r . 2>"$work/err" | cat >"$work/out"
check "a pipe holds no progress line" [ -z "$(cat "$work/out" "$work/err" | tr -dc '\r')" ]
check "rebuilt in a pipe" grep -q '^9 textures: 8 rebuilt, 0 already current, 1 refused, 0 failed; ' "$work/out"
script -qec "'$program' -rn -j 2 ." /dev/null >"$work/tty" </dev/null
check "a progress line on a terminal" grep -q "$(printf '\r')dideroz: .* of 9 files" "$work/tty"
check "the terminal run's summary" grep -q '9 textures: 8 current, 0 stale, 1 refused, 0 failed in ' "$work/tty"

# The batch mode never hands over to the windows, whatever the environment.
run env DISPLAY=:97 DIDEROZ_MESSAGES=boxes "$program" -n with\ blank.ace
check "no windows for the batch mode" [ "$status" = 0 -a "$(cat "$work/out" | head -1)" = \
  "with blank.ace  24-bit, 8-bit alpha (compressed)  mips current" ]
check "nothing about a display" [ ! -s "$work/err" ]

# Ended from outside in the middle of a run (a background job ignores
# Ctrl+C, so it gets SIGTERM): the status says so, every texture is rebuilt
# or as it was, and no scratch file is left.
many="$work/many"
mkdir "$many"
i=0
while [ $i -lt 600 ]; do cp "$sample" "$many/t$i.ace"; i=$((i + 1)); done
"$program" -u -j 1 "$many" >"$work/out" 2>"$work/err" &
pid=$!
# Once the first texture is rebuilt (plain now) the run is under way,
# however slowly the build starts; its lines to a file come in blocks.
i=0
while [ $i -lt 300 ] && [ "$(head -c 16 "$many/t0.ace")" != "SIMISA@@@@@@@@@@" ]; do
  sleep 0.1
  i=$((i + 1))
done
kill -TERM $pid
wait $pid
status=$?
check "ended: status 128 + SIGTERM" [ "$status" = 143 ]
check "ended: nothing left behind" [ "$(ls -A "$many" | grep -vc '^t[0-9]*\.ace$')" = 0 ]
half=true
for f in "$many"/*.ace; do
  if ! cmp -s "$f" "$sample" && [ "$(head -c 16 "$f")" != "SIMISA@@@@@@@@@@" ]; then half=false; fi
done
check "ended: each texture rebuilt or untouched" $half
check "ended: not every texture was reached" [ "$(grep -c '  rebuilt$' "$work/out")" -lt 600 ]
check "ended: says how far it got" \
  grep -Eqx 'dideroz: stopped after [0-9]+ (of 600 textures|textures \([0-9]+ found so far\)); each is (rebuilt or )?as it was' "$work/err"

# Ctrl+C on a terminal clears the progress line and says how far it got,
# then the status is 130.
rm -rf "$many"
mkdir "$many"
i=0
while [ $i -lt 400 ]; do cp "$sample" "$many/t$i.ace"; i=$((i + 1)); done
timeout 60 script -qec "'$program' -u -j 1 '$many'; echo \"status \$?\"" /dev/null \
  >"$work/tty" </dev/null &
session=$!
# Once the progress line shows (a slow build may take a while to start),
# Ctrl+C reaches the program alone: its command line starts with its path.
i=0
while [ $i -lt 300 ] && ! grep -q "$(printf '\r')dideroz: [0-9]" "$work/tty" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
pkill -INT -f "^$program -u -j 1 $many\$" || true
wait $session
check "Ctrl+C: status 130" grep -q 'status 130' "$work/tty"
check "Ctrl+C: the progress line cleared, then how far" \
  grep -Eq "$(printf '\r\033')\\[Kdideroz: stopped after [0-9]+ (of 400 textures|textures \\([0-9]+ found so far\\)); each is" \
  "$work/tty"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
