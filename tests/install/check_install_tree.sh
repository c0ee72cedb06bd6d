#!/usr/bin/env bash
# Installs a build into a scratch DESTDIR and checks the tree as a packager
# and a desktop see it: every file in its place and nothing else, the
# desktop entry, the AppStream metadata and the manual page clean under
# their validators, the icon's PNG files of their folders' sizes, and the
# texture file type telling a texture from an ACE archive of the same name.
# Usage: tests/install/check_install_tree.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# check <name> <command...>: the command succeeds and prints nothing.
check() {
  local name=$1 output
  shift
  if output=$("$@" 2>&1) && [ -z "$output" ]; then ok "$name"; else fail "$name"; echo "$output" | sed 's/^/  /'; fi
}

id=$(sed -n 's/^DIDEROZ_APP_ID:STRING=//p' "$build/CMakeCache.txt")
DESTDIR="$work/dest" cmake --install "$build" --prefix /usr >/dev/null
share="$work/dest/usr/share"

# Every file, and only these.
expected="usr/bin/dideroz
usr/libexec/dideroz/dideroz-gui
usr/share/applications/$id.desktop
usr/share/bash-completion/completions/dideroz
usr/share/fish/vendor_completions.d/dideroz.fish
usr/share/zsh/vendor-completions/_dideroz
usr/share/doc/dideroz/LICENSE
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/dideroz.1
usr/share/metainfo/$id.metainfo.xml
usr/share/mime/packages/$id.xml"
for side in 16 22 24 32 48 64 128 256; do
  expected+=$'\n'"usr/share/icons/hicolor/${side}x${side}/apps/$id.png"
done
actual=$(cd "$work/dest" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" = "$(echo "$expected" | LC_ALL=C sort)" ]; then
  ok "the installed files"
else
  fail "the installed files"
  diff <(echo "$expected" | LC_ALL=C sort) <(echo "$actual") | sed 's/^/  /' || true
fi
for program in usr/bin/dideroz usr/libexec/dideroz/dideroz-gui; do
  if [ -x "$work/dest/$program" ]; then ok "executable: $program"; else fail "executable: $program"; fi
done

# The desktop entry: valid, and opening a texture only fills the window in.
desktop="$share/applications/$id.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
for line in "Exec=dideroz --open %f" "Icon=$id" "GenericName=Texture mip rebuilder" \
            "Categories=Graphics;" "MimeType=image/x-ace-texture;inode/directory;" \
            "Actions=rebuild-folder;" "[Desktop Action rebuild-folder]" \
            "Name=Rebuild the mips of a folder" "Exec=dideroz --open ."; do
  if grep -qxF "$line" "$desktop"; then ok "desktop entry: $line"; else fail "desktop entry: $line"; fi
done

# The AppStream metadata, pedantic remarks included.
metainfo="$share/metainfo/$id.metainfo.xml"
if output=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) &&
   ! echo "$output" | grep -q '^[EWIP]:'; then
  ok "appstreamcli validate"
else
  fail "appstreamcli validate"; echo "$output" | sed 's/^/  /'
fi
if grep -q '<screenshot type="default">' "$metainfo" &&
   grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"; then
  ok "metadata: screenshot and launchable"
else
  fail "metadata: screenshot and launchable"
fi

# The manual page renders without a warning from man or groff.
manpage() { LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/man1/dideroz.1" >"$work/man.txt"; }
check "man -l without warnings" manpage
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  if grep -qx "$section" "$work/man.txt"; then ok "manual page: $section"; else fail "manual page: $section"; fi
done

# The shell completions are what the installed program prints, and bash
# completes an option with the installed one.
for row in "bash:bash-completion/completions/dideroz" "zsh:zsh/vendor-completions/_dideroz" \
           "fish:fish/vendor_completions.d/dideroz.fish"; do
  IFS=: read -r shell file <<<"$row"
  if cmp -s <("$work/dest/usr/bin/dideroz" --completion "$shell") "$share/$file"; then
    ok "completion for $shell"
  else
    fail "completion for $shell"
  fi
done
offered=$(bash -c 'source "$1"; COMP_WORDS=(dideroz --recu); COMP_CWORD=1; _dideroz; echo "${COMPREPLY[*]}"' \
          sh "$share/bash-completion/completions/dideroz")
if [ "$offered" = --recursive ]; then ok "the installed bash completion"; else fail "the installed bash completion: '$offered'"; fi

# The icon's PNG files: each of its folder's size.
for png in "$share"/icons/hicolor/*x*/apps/"$id.png"; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  if file "$png" | grep -q "PNG image data, ${size/x/ x }, 8-bit/color RGBA"; then
    ok "icon $size"
  else
    fail "icon $size: $(file -b "$png")"
  fi
done

# The file type, in a private data folder holding the system's own types
# and the installed one, as a desktop would merge them. A texture and an
# ACE archive, both named *.ace: the archive starts with the header's CRC,
# size, type and flags, then its signature "**ACE**" at offset 7.
cp "$source_dir/samples/sign_alpha.ace" "$work/texture.ace"
printf 'SIMISA@@@@@@@@@@' >"$work/plain.ace"
cp "$work/texture.ace" "$work/texture without extension"
printf '\x7a\x3c\x1f\x00\x00\x00\x00**ACE**\x14\x14\x02\x00\x00\x00\x00\x00' >"$work/archive.ace"
system_types=/usr/share/mime/packages/freedesktop.org.xml
mkdir -p "$work/system/mime/packages" "$work/xdg/mime/packages" "$work/home"
cp "$system_types" "$work/system/mime/packages/"
cp "$system_types" "$share/mime/packages/$id.xml" "$work/xdg/mime/packages/"
# (It notes that the folders are not the system's: that is the point.)
update-mime-database "$work/system/mime" >/dev/null 2>&1
update-mime-database "$work/xdg/mime" >/dev/null 2>&1
# filetype <data folder> <desktop> <file>
filetype() {
  env -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID -u DESKTOP_SESSION \
      XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$1" XDG_CURRENT_DESKTOP="$2" \
      xdg-mime query filetype "$3" 2>/dev/null || true
}
# GNOME asks GIO; the generic road asks File::MimeInfo.
for desktop in GNOME X-Generic; do
  for row in "system:texture.ace:application/x-ace" \
             "xdg:texture.ace:image/x-ace-texture" \
             "xdg:plain.ace:image/x-ace-texture" \
             "xdg:texture without extension:image/x-ace-texture" \
             "xdg:archive.ace:application/x-ace"; do
    IFS=: read -r folder name want <<<"$row"
    got=$(filetype "$work/$folder" "$desktop" "$work/$name")
    if [ "$got" = "$want" ]; then
      ok "xdg-mime ($desktop, $folder types): $name is $want"
    else
      fail "xdg-mime ($desktop, $folder types): $name is '$got', not $want"
    fi
  done
done

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
