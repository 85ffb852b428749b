#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws Ritmello's splash picture (1024 x 1024) and icon (256 x 256) with
# ImageMagick: a drum head seen from above, ringed by twelve beat lights,
# the first one lit as the accent.
#   make_art.sh SPLASH.png ICON.png
set -euo pipefail
splash=$1
icon=$2
convert_bin=$(command -v magick || command -v convert)

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -r "$font" ] || font=DejaVu-Sans-Bold

# Appends to the array `args` the drawing of twelve beat lights on a circle:
# the first (top) amber, the other quarter beats bright teal, the rest dim.
lights() {
  local cx=$1 cy=$2 r=$3 dot=$4 i x y colour
  for i in $(seq 0 11); do
    x=$(awk -v c="$cx" -v r="$r" -v i="$i" 'BEGIN { printf "%.1f", c + r * sin(i * 3.14159265 / 6) }')
    y=$(awk -v c="$cy" -v r="$r" -v i="$i" 'BEGIN { printf "%.1f", c - r * cos(i * 3.14159265 / 6) }')
    if [ "$i" -eq 0 ]; then colour="#ffb347"; elif [ $((i % 3)) -eq 0 ]; then colour="#5fd3c4"; else colour="#2f7f78"; fi
    args+=(-fill "$colour" -draw "circle $x,$y $(awk -v x="$x" -v d="$dot" 'BEGIN { printf "%.1f", x + d }'),$y")
  done
}

args=(-size 1024x1024 "radial-gradient:#24323a-#0b0f11"
  -fill "#1b2429" -stroke "#3c4f57" -strokewidth 10 -draw "circle 512,430 512,150"
  -fill none -stroke "#c9d6d9" -strokewidth 6 -draw "circle 512,430 512,180"
  -stroke "#56707a" -strokewidth 2 -draw "circle 512,430 512,250" -draw "circle 512,430 512,320"
  -stroke none -fill "#d8e3e6" -draw "circle 512,430 512,395"
  -fill "#ffb347" -draw "circle 512,430 512,418"
  -stroke "#e9eef0" -strokewidth 14 -draw "line 300,640 470,470" -draw "line 724,640 554,470"
  -stroke none)
lights 512 430 350 22
args+=(-font "$font" -fill "#e9eef0" -pointsize 112 -gravity north -annotate +0+800 "RITMELLO"
  -fill "#5fd3c4" -pointsize 34 -annotate +0+935 "drum accompaniment for live musicians"
  "$splash")
"$convert_bin" "${args[@]}"

args=(-size 256x256 xc:none
  -fill "#14191b" -draw "roundrectangle 8,8 248,248 44,44"
  -fill "#1b2429" -stroke "#c9d6d9" -strokewidth 6 -draw "circle 128,128 128,48"
  -stroke "#56707a" -strokewidth 2 -draw "circle 128,128 128,78"
  -stroke none -fill "#ffb347" -draw "circle 128,128 128,108")
lights 128 128 102 9
args+=("$icon")
"$convert_bin" "${args[@]}"
