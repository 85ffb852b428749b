#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a given time on its seed corpus; a crash, leak, hang or sanitizer
# report fails the run and leaves the input as build-fuzz/crash-<target>-*.
#   bash tools/fuzz.sh SECONDS [TARGET...]
# The corpus each run grows is kept in build-fuzz/corpus/<target>.
set -euo pipefail

seconds=${1:?usage: bash tools/fuzz.sh SECONDS [TARGET...]}
shift
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${RITMELLO_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=("$@")
((${#targets[@]})) || targets=(fuzz_midi_file fuzz_options fuzz_user_bank fuzz_style_source fuzz_notify)

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRITMELLO_FUZZ=ON \
  -DRITMELLO_ENGINE_ONLY=ON -DRITMELLO_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

# Seeds: the small fixtures in the tree, and what the source tree and a
# normal build hold of the same kind.
seeds() {
  local t=$1
  echo "$root/tests/fuzz/corpus/${t#fuzz_}"
  case "$t" in
    fuzz_midi_file) [ -d "$root/build/bin/styles" ] && echo "$root/build/bin/styles" ;;
    fuzz_style_source) for d in "$root"/styles/*/; do echo "$d"; done ;;
  esac
  return 0
}

status=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  echo "fuzz: $t for ${seconds}s"
  # Progress lines to a log; the summary and any report on the terminal.
  if ! "$dir/bin/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$dir/crash-$t-" "$dir/corpus/$t" $(seeds "$t") > "$dir/$t.log" 2>&1; then
    echo "fuzz: $t FAILED, see $dir/$t.log" >&2
    grep -E "ERROR|SUMMARY|Test unit written" "$dir/$t.log" >&2 || tail -20 "$dir/$t.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$dir/$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
