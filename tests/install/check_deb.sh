#!/usr/bin/env bash
# Builds the Debian package of a build, checks it with lintian (an error
# fails), installs it and runs the installed program's command line on a
# sample. As root with dpkg the package goes into this machine with dpkg -i
# and is removed again afterwards (unless it was installed before);
# otherwise it is unpacked into a scratch folder.
# Usage: tests/install/check_deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
cleanup=()
trap 'for step in "${cleanup[@]}"; do eval "$step"; done; rm -rf "$work"' EXIT
failures=0
passed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

rm -f "$build"/dideroz_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$build"/dideroz_*.deb)
echo "package: $deb"

if lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
  ok "lintian: no error"
else
  fail "lintian: errors"
fi
grep -E '^[EWI]:' "$work/lintian.log" | sed 's/^/  /' || true

fields=$(dpkg-deb -f "$deb" Package Section Maintainer Depends)
echo "$fields" | sed 's/^/  /'
for want in "Section: graphics" "Maintainer: " "libqt6widgets6" "zlib1g" "libc6"; do
  if echo "$fields" | grep -qF "$want"; then ok "control: $want"; else fail "control: $want"; fi
done
dpkg-deb -x "$deb" "$work/unpacked"
for file in usr/share/bash-completion/completions/dideroz usr/share/zsh/vendor-completions/_dideroz \
            usr/share/fish/vendor_completions.d/dideroz.fish; do
  if [ -s "$work/unpacked/$file" ]; then ok "the package holds $file"; else fail "the package holds $file"; fi
done
if cmp -s "$work/unpacked/usr/share/doc/dideroz/copyright" "$source_dir/LICENSE"; then
  ok "the licence is the copyright file"
else
  fail "the licence is the copyright file"
fi

# dpkg_locked <command...>: runs a dpkg command, waiting while another
# install holds dpkg's lock.
dpkg_locked() {
  local try
  for try in $(seq 1 60); do
    if "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
    sleep 5
  done
  cat "$work/dpkg.log"
  return 1
}

if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null; then
  installed_before=$(dpkg-query -W -f='${Status}' dideroz 2>/dev/null || true)
  if dpkg_locked dpkg -i "$deb"; then ok "dpkg -i"; else fail "dpkg -i"; fi
  case "$installed_before" in
    *"install ok installed"*) ;;
    *) cleanup+=("dpkg_locked dpkg -r dideroz || echo 'could not remove the dideroz package'") ;;
  esac
  program=/usr/bin/dideroz
  # The packaging's triggers have taught the system the file type.
  cp "$source_dir/samples/sign_alpha.ace" "$work/installed type.ace"
  got=$(env -u XDG_DATA_HOME -u XDG_DATA_DIRS XDG_CURRENT_DESKTOP=GNOME \
        xdg-mime query filetype "$work/installed type.ace" 2>/dev/null || true)
  if [ "$got" = image/x-ace-texture ]; then ok "the system knows the texture type"; else fail "the system's type for a texture: '$got'"; fi
  if [ "$(man -w dideroz 2>/dev/null)" = /usr/share/man/man1/dideroz.1.gz ]; then ok "man finds the page"; else fail "man finds the page"; fi
else
  echo "not root, or no dpkg: the program runs from the unpacked package"
  program="$work/unpacked/usr/bin/dideroz"
fi

# The installed program runs the described command line on a sample.
cp "$source_dir/samples/sign_alpha.ace" "$work/Sample Texture.ace"
# run <name> <status> <stdout> <first bytes> <arguments...>
run() {
  local name=$1 status=$2 out=$3 head=$4 actual
  shift 4
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" >"$work/out" 2>"$work/err" </dev/null && actual=0 || actual=$?
  if [ "$actual" = "$status" ] && [ "$(cat "$work/out")" = "$out" ] &&
     [ "$(head -c 8 "$work/Sample Texture.ace")" = "$head" ]; then
    ok "installed program: $name"
  else
    fail "installed program: $name: status $actual, stdout '$(cat "$work/out")', stderr '$(cat "$work/err")'"
  fi
}
run "rebuilt compressed" 0 "  Success!       " 'SIMISA@F' "$work/Sample Texture.ace"
run "rebuilt plain with /u" 0 "  Success!       " 'SIMISA@@' "$work/Sample Texture.ace" /U
run "usage" 2 "$(printf 'command line options: dideroz.exe <filename> [/s] [/u] [/t]\n/s - suppress popup messages\n/u - leave output uncompressed\n/t - convert 8-bit alpha to 1-bit (trans)')" \
  'SIMISA@@' "$work/missing.ace"

# Opened from a desktop whose display cannot be reached: the installed
# program finds its windows' executable, which says there is no display.
nodisplay="dideroz: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset or cannot be reached); give a texture's path to rebuild it from the command line."
env -u WAYLAND_DISPLAY DISPLAY=:97 "$program" --open "$work/Sample Texture.ace" >"$work/out" 2>"$work/err" </dev/null && actual=0 || actual=$?
if [ "$actual" = 1 ] && [ "$(tail -n 1 "$work/err")" = "$nodisplay" ]; then
  ok "installed program: --open reaches the windows' executable"
else
  fail "installed program: --open: status $actual, stderr '$(cat "$work/err")'"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
