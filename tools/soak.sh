#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the offline soak for any length of simulated performance, rendered
# faster than real time, in runs of an hour each with their own seeds.
#   bash tools/soak.sh HOURS [FIRST_SEED]
# Needs a build (bash tools/setup.sh build); exit 1 at the first failed run.
set -euo pipefail
hours=${1:?usage: bash tools/soak.sh HOURS [FIRST_SEED]}
seed=${2:-1}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
soak=${RITMELLO_BUILD_DIR:-$root/build}/bin/ritmello_soak
[ -x "$soak" ] || { echo "soak: build first ($soak missing)" >&2; exit 2; }
start=$(date +%s)
for ((h = 0; h < hours; h++)); do
  "$soak" --minutes 60 --seed $((seed + h))
done
echo "soak: $hours hour(s) of performance in $(( $(date +%s) - start )) s"
