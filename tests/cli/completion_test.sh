#!/usr/bin/env bash
# The shell completions that the program prints for its build: bash's run
# on a few prefixes in a folder made here, and every option of --help named
# by all three scripts, which zsh and fish read without a syntax error.
# Usage: completion_test.sh <dideroz>
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

"$program" --completion bash >"$work/bash" && "$program" --completion zsh >"$work/zsh" &&
  "$program" --completion fish >"$work/fish" || { echo "FAIL --completion"; exit 1; }
# shellcheck disable=SC1091
source "$work/bash"

# What bash offers for the words of a command line, the last one being
# completed, sorted and on one line.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _dideroz
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
  local name=$1 expected=$2
  shift 2
  local actual
  actual=$(offered "$@")
  if [ "$actual" = "$expected" ]; then ok "$name"; else fail "$name: offered '$actual', not '$expected'"; fi
}

mkdir -p "$work/tree/route" "$work/tree/release"
: >"$work/tree/a.ace"
: >"$work/tree/B.ACE"
: >"$work/tree/notes.txt"
cd "$work/tree" || exit 1
expect "a long option's prefix" "--recursive" dideroz --rec
expect "two that share a prefix" "--json --json-lines" dideroz --js
expect "an option whose value may be left out" "--backup --backup=" dideroz --back
expect "short options too" "-0" dideroz -0
expect "folders for -o" "release route" dideroz -r -o ""
expect "folders for --output" "release" dideroz --output rel
expect "any file for --files-from" "B.ACE a.ace notes.txt release route" dideroz --files-from ""
expect "nothing to offer for a number" "" dideroz -j ""
expect "textures and folders for PATH" "B.ACE a.ace release route" dideroz -rn ""
expect "the single-file form's texture" "a.ace" dideroz a

# Every option of --help, in each script.
options=$("$program" --help | grep -o -- '--[a-z0-9][a-z0-9-]*' | LC_ALL=C sort -u)
bash_words=" $(offered dideroz -) "
for option in $options; do
  [[ $bash_words == *" $option "* ]] || fail "bash lacks $option"
  grep -q -- "$option" "$work/zsh" || fail "zsh lacks $option"
  grep -q -- "-l ${option#--}\\b" "$work/fish" || fail "fish lacks $option"
done
[ -n "$options" ] && ok "every option of --help in each script"
! grep -v '^#' "$work/fish" "$work/zsh" | grep -q completion && [[ $bash_words != *completion* ]] &&
  ok "the hidden option stays hidden" || fail "the hidden option shows"
if command -v zsh >/dev/null; then
  if zsh -n "$work/zsh"; then ok "zsh reads its script"; else fail "zsh reads its script"; fi
fi
if command -v fish >/dev/null; then
  if fish -n "$work/fish"; then ok "fish reads its script"; else fail "fish reads its script"; fi
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
