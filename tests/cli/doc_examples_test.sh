#!/usr/bin/env bash
# Runs every example of the README and of the manual page as it is written
# there, each in a tree of textures made for it, and checks that it does
# what the text beside it says. An example that this script does not know
# fails, so the documents cannot gain an example that nobody runs.
# Usage: doc_examples_test.sh <dideroz> <README.md> <dideroz.1.in> <samples folder>
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
manual=$3
samples=$(cd "$4" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# check <name> <condition...>
check() {
  local name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name"; sed 's/^/  out: /' "$work/out"; sed 's/^/  err: /' "$work/err"; fi
}
export PATH="$(dirname "$program"):$PATH"
unset DISPLAY WAYLAND_DISPLAY

# A fresh tree: textures whose lower levels are blank (so stale), a file
# that is not a texture, and names that need care.
site="$work/site"
fresh_site() {
  rm -rf "$site"
  mkdir -p "$site/routes/MyRoute/sub" "$site/routes/Other" "$site/shapes" "$site/My Route/textures" \
           "$site/textures"
  cp "$samples/sign_alpha.ace" "$site/routes/MyRoute/sign.ace"
  cp "$samples/fence_mask.ace" "$site/routes/MyRoute/sub/fence.ace"
  cp "$samples/ballast_colour.ace" "$site/routes/Other/$(printf 'new\nline.ace')"
  cp "$samples/sign_alpha.ace" "$site/shapes/signal.ace"
  cp "$samples/sign_alpha.ace" "$site/My Route/textures/fence.ace"
  cp "$samples/fence_mask.ace" "$site/textures/fence.ace"
  printf 'not a texture' >"$site/textures/junk.ace"
  cp "$samples/ballast_colour.ace" "$site/top.ace"
  cp "$samples/ballast_colour.ace" "$site/-odd-name.ace"
  find "$site" -type f -exec touch -d '2001-02-03 04:05:06.123456789' {} +
}
# What the files of a folder are: names, bytes, inodes and times.
state() { (cd "$site" && find "$1" -type f -printf '%p %i %T@ ' -exec sha256sum {} \; | LC_ALL=C sort); }
# run <example>: in the tree, as a shell runs it.
run() { (cd "$site" && bash -c "$1") >"$work/out" 2>"$work/err"; status=$?; }
lines() { grep -c "$1" "$work/out"; }

# The examples: README's batch-mode lines one by one, the manual's blocks whole.
examples="$work/examples"
awk '/^### Many textures at once/{f=1} /^## /{f=0} f&&/^```/{b=!b; next} f&&b' "$readme" |
  grep '^dideroz \|^find ' | grep -v '^dideroz \[' >"$examples.readme"
awk '/^\.SH EXAMPLES/{f=1} /^\.SH /&&!/EXAMPLES/{f=0} f&&/^\.EX/{b=1; next} f&&/^\.EE/{b=0; printf "%c", 0; next} f&&b' \
  "$manual" | sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\e/\\/g' >"$examples.manual"
[ -s "$examples.readme" ] && [ -s "$examples.manual" ] || { echo "FAIL no examples found"; exit 1; }

try() {
  local example=$1
  fresh_site
  case $example in
    'dideroz -rn routes/MyRoute             # check: what would a rebuild change?')
      before=$(state routes); run "$example"
      check "$example" [ "$status" = 1 ] && [ "$(lines '  stale mips$')" = 2 ] && [ "$(state routes)" = "$before" ] ;;
    'dideroz -r routes/MyRoute              # rebuild every texture of the route in place')
      run "$example"
      check "$example" [ "$status" = 0 ] && [ "$(lines '  rebuilt$')" = 2 ] &&
        [ "$(cd "$site" && dideroz -rnq routes/MyRoute; echo $?)" = 0 ] ;;
    'dideroz -r routes/MyRoute              # again: every texture already current, none touched')
      run "$example"; before=$(state routes); run "$example"
      check "$example" [ "$status" = 0 ] && [ "$(lines '  already current$')" = 2 ] && [ "$(state routes)" = "$before" ] ;;
    'dideroz -r -o release/ routes/MyRoute  # rebuilt copies below release/, originals untouched')
      before=$(state routes); run "$example"
      check "$example" [ "$status" = 0 ] && [ "$(state routes)" = "$before" ] &&
        [ -s "$site/release/sign.ace" ] && [ -s "$site/release/sub/fence.ace" ] &&
        [ "$(cd "$site" && dideroz -nq release; echo $?)" = 0 ] ;;
    'dideroz -rp --backup routes/MyRoute    # keep each old file as NAME.bak, and the times')
      times=$(cd "$site" && stat -c '%n %Y.%y' routes/MyRoute/sign.ace); run "$example"
      check "$example" [ "$status" = 0 ] && cmp -s "$site/routes/MyRoute/sign.ace.bak" "$samples/sign_alpha.ace" &&
        cmp -s "$site/routes/MyRoute/sub/fence.ace.bak" "$samples/fence_mask.ace" &&
        [ "$(cd "$site" && stat -c '%n %Y.%y' routes/MyRoute/sign.ace)" = "$times" ] &&
        ! cmp -s "$site/routes/MyRoute/sign.ace" "$samples/sign_alpha.ace" ;;
    'dideroz -nq *.ace && echo all current  # only the problems, and the status')
      rm "$site/-odd-name.ace"; run "$example"
      check "$example (stale)" [ "$(cat "$work/out")" = "top.ace  24-bit, no alpha  stale mips" ]
      (cd "$site" && dideroz -q top.ace); run "$example"
      check "$example (current)" [ "$(cat "$work/out")" = "all current" ] ;;
    "dideroz -rn --json routes | jq -r 'select(.result == \"stale\") | .path'")
      run "$example"
      expected=$(cd "$site" && find routes -name '*.ace' | LC_ALL=C sort)
      # (A name holding a line end spans two lines, in find's list too.)
      check "$example" [ "$(LC_ALL=C sort "$work/out")" = "$expected" ] ;;
    "find routes -name '*.ace' -print0 | dideroz -n --files-from - -0")
      run "$example"
      check "$example" [ "$status" = 1 ] && grep -q '^3 textures: 0 current, 3 stale, 0 refused, 0 failed in ' "$work/out" ;;
    'dideroz -n -- -odd-name.ace            # a path that starts with "-"')
      run "$example"
      check "$example" [ "$status" = 1 ] && [ "$(head -1 "$work/out")" = "-odd-name.ace  24-bit, no alpha  stale mips" ] ;;
    'dideroz shapes/signal.ace')
      run "$example"
      check "$example" [ "$status" = 0 ] && [ "$(cat "$work/out")" = "  Success!       " ] &&
        [ "$(head -c 8 "$site/shapes/signal.ace")" = 'SIMISA@F' ] && ! cmp -s "$site/shapes/signal.ace" "$samples/sign_alpha.ace" ;;
    'dideroz "My Route/textures/fence.ace" /u /t /s')
      run "$example"
      # Plain, and surface format 16: the 8-bit alpha became a mask.
      check "$example" [ "$status" = 0 ] && [ ! -s "$work/out" ] &&
        [ "$(head -c 16 "$site/My Route/textures/fence.ace")" = 'SIMISA@@@@@@@@@@' ] &&
        [ "$(od -An -tu4 -j32 -N4 "$site/My Route/textures/fence.ace" | tr -d ' ')" = 16 ] ;;
    $'dideroz -rn routes/MyRoute\ndideroz -r routes/MyRoute')
      run "$example"
      check "the manual's check, then rebuild" [ "$status" = 0 ] && [ "$(lines '  stale mips$')" = 2 ] &&
        [ "$(lines '  rebuilt$')" = 2 ] && [ "$(cd "$site" && dideroz -rnq routes/MyRoute; echo $?)" = 0 ] ;;
    "find routes -name '*.ace' -print0 | dideroz -p --backup --files-from - -0")
      times=$(cd "$site" && find routes -name '*.ace' -exec stat -c '%n %Y.%y' {} + | LC_ALL=C sort); run "$example"
      check "$example" [ "$status" = 0 ] && [ "$(lines '  rebuilt$')" = 3 ] &&
        [ "$(cd "$site" && find routes -name '*.ace.bak' | wc -l)" = 3 ] &&
        cmp -s "$site/routes/MyRoute/sign.ace.bak" "$samples/sign_alpha.ace" &&
        [ "$(cd "$site" && find routes -name '*.ace' -exec stat -c '%n %Y.%y' {} + | LC_ALL=C sort)" = "$times" ] ;;
    $'find textures -name \'*.ace\' -exec sh -c \'\n  dideroz "$1" /s || echo "not rebuilt: $1"\' sh {} \\;')
      run "$example"
      check "the manual's find -exec loop" [ "$(cat "$work/out")" = "not rebuilt: textures/junk.ace" ] &&
        ! cmp -s "$site/textures/fence.ace" "$samples/fence_mask.ace" ;;
    'dideroz --open textures/fence.ace')
      run "$example"
      # No display here: it says so, and the texture is as it was.
      check "$example" [ "$status" = 1 ] && cmp -s "$site/textures/fence.ace" "$samples/fence_mask.ace" ;;
    *)
      fail "an example that no test runs: $example" ;;
  esac
}

while IFS= read -r example; do try "$example"; done <"$examples.readme"
while IFS= read -r -d '' example; do try "${example%$'\n'}"; done <"$examples.manual"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
