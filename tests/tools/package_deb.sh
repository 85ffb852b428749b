#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the build tree, holds it to lintian, and uses
# it from a scratch root (dpkg -x) as an installed system would.
#   package_deb.sh BUILD_DIR
# lintian must report no error and no warning (its remarks at the level of
# information are the packager's to weigh).
set -eu
build=$(cd "$1" && pwd)
scratch=$(mktemp -d /tmp/ritmello-deb-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/ritmello_*.deb) || fail "no .deb made"
echo "package: $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# The control file: a long description and the recommendations.
dpkg-deb -f "$deb" Description | sed -n '2p' | grep -q . || fail "no long description"
dpkg-deb -f "$deb" Recommends | grep -q 'pipewire-jack | jackd2' || fail "Recommends: no JACK server"
dpkg-deb -f "$deb" Recommends | grep -q 'qt6-wayland' || fail "Recommends: no Wayland plug-in"

lintian --no-cfg --fail-on error,warning --display-level '>=warning' "$deb" \
  > "$scratch/lintian.txt" 2>&1 || { cat "$scratch/lintian.txt"; fail "lintian"; }
# Under CI the tests run as root, which lintian remarks on.
sed -i '/^running with root privileges is not recommended!$/d' "$scratch/lintian.txt"
if [ -s "$scratch/lintian.txt" ]; then cat "$scratch/lintian.txt"; fail "lintian has something to say"; fi

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/ritmello usr/bin/ritmello-render usr/share/doc/ritmello/copyright \
         usr/share/doc/ritmello/changelog.gz usr/share/man/man1/ritmello.1.gz usr/share/man/man1/ritmello-render.1.gz \
         usr/share/ritmello/sbankdrum.dat usr/share/metainfo/io.github.ritmello.Ritmello.metainfo.xml; do
  [ -e "$root/$f" ] || fail "$f not in the package"
done
grep -q '^Files: usr/share/ritmello/sbankdrum.dat' "$root/usr/share/doc/ritmello/copyright" || fail "copyright: SoundFont"
zcat "$root/usr/share/man/man1/ritmello-render.1.gz" | grep -q -- 'list\\-styles' || fail "manual page without the options"

# The extracted programs find their own data under the scratch root.
cd "$scratch"
"$root/usr/bin/ritmello-render" --style 1:0 --script "start@0 end@4" --seconds 6 --out take.wav --events take.txt ||
  fail "render from the package"
[ "$(stat -c %s take.wav)" -gt 1000000 ] || fail "WAV too short"
grep -q "note" take.txt || fail "no notes played"
"$root/usr/bin/ritmello-render" --list-styles | grep -q '^1:0 ' || fail "--list-styles"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/ritmello" --version | grep -q '^Ritmello ' || fail "ritmello --version"
echo "package ok"
