#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix and uses the installed programs
# from there, as a packager's tree would be used.
#   installed_tree.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d /tmp/ritmello-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" || { cat "$prefix.log"; fail "install"; }
rm -f "$prefix.log"

for f in bin/ritmello bin/ritmello-render share/ritmello/sbankdrum.dat share/ritmello/quickreference.txt \
         share/ritmello/splash.png share/icons/hicolor/256x256/apps/ritmello.png \
         share/applications/io.github.ritmello.Ritmello.desktop share/metainfo/io.github.ritmello.Ritmello.metainfo.xml; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
ls "$prefix"/share/ritmello/styles/*.wsty > /dev/null || fail "no styles installed"
grep -q '^Exec=ritmello$' "$prefix/share/applications/io.github.ritmello.Ritmello.desktop" || fail "desktop Exec"
# Nothing of the program's data beside the installed executables.
[ ! -e "$prefix/bin/sbankdrum.dat" ] && [ ! -e "$prefix/bin/styles" ] || fail "data beside bin/"

# A style from the installed tree, found through share/ritmello alone.
cd "$prefix"
"$prefix/bin/ritmello-render" --style 1:0 --script "start@0 end@4" --seconds 6 \
  --out "$prefix/take.wav" --events "$prefix/take.txt" || fail "render from the installed tree"
[ "$(stat -c %s "$prefix/take.wav")" -gt 1000000 ] || fail "WAV too short"
grep -q "note" "$prefix/take.txt" || fail "no notes played"
"$prefix/bin/ritmello" --version | grep -q '^Ritmello ' || fail "--version"
echo "installed tree in $prefix works"
