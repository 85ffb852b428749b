#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ritmello set-up: installs the Debian packages that are missing, configures and
# builds, then either starts the program ("run") or runs every test ("test").
#
#   bash tools/setup.sh run     build and start Ritmello
#   bash tools/setup.sh test    build and run the whole test suite, including the
#                               engine tests under ThreadSanitizer and AddressSanitizer
#   bash tools/setup.sh build   build only
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RITMELLO_BUILD_DIR:-$root/build}
jobs=$(nproc)

# One package a line; keep this list the only place the project's Debian
# dependencies are named.
packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-pdf-dev libqt6pdf6 libgl1-mesa-dev
  libfluidsynth-dev fluidsynth fluid-soundfont-gm
  portaudio19-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth imagemagick sox espeak-ng fonts-dejavu-core
  jackd2 libjack-jackd2-dev
  librtmidi-dev
  nlohmann-json3-dev
  xdotool openbox
  clang libclang-rt-14-dev
  desktop-file-utils appstream
  dpkg-dev lintian help2man
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

install_missing
configure_and_build "$build"

case "$mode" in
  build) ;;
  run)
    if [ -x "$build/bin/ritmello" ]; then
      exec "$build/bin/ritmello"
    else
      exec "$build/bin/ritmello-demo"
    fi
    ;;
  test)
    status=0
    ( cd "$build" && ctest --output-on-failure -j "$jobs" ) || status=1
    # The engine's tests again, under each sanitizer, in builds of their own.
    # libjack is not instrumented: tools/tsan.supp says what that hides.
    export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
    for san in thread address; do
      dir="$build-$san"
      configure_and_build "$dir" -DRITMELLO_ENGINE_ONLY=ON -DRITMELLO_BENCH=OFF -DRITMELLO_SANITIZE=$san
      ( cd "$dir" && ctest --output-on-failure -j "$jobs" -L engine ) || status=1
    done
    # Each fuzz target 30 s on its corpus (clang, in build-fuzz).
    RITMELLO_FUZZ_BUILD_DIR="$build-fuzz" bash "$root/tools/fuzz.sh" 30 || status=1
    exit $status
    ;;
  *) echo "usage: bash tools/setup.sh run|test|build" >&2; exit 2 ;;
esac
