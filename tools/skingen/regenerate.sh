#!/usr/bin/env bash
# Regenerates the committed skin images: draws them with zyn_skingen and assembles the two
# animations with ImageMagick. Usage: tools/skingen/regenerate.sh <path to zyn_skingen>
set -euo pipefail
gen=${1:?usage: regenerate.sh <path to zyn_skingen>}
root=$(cd "$(dirname "$0")/../.." && pwd)
skin="$root/resources/skin"
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT

QT_QPA_PLATFORM=offscreen "$gen" "$skin" "$frames"

im=$(command -v convert-im6.q16 || command -v magick || command -v convert)
"$im" -dispose Background -delay 8 -loop 0 "$frames"/wait_*.png "$skin/wait.gif"
"$im" -dispose Background -delay 12 -loop 0 "$frames"/update_*.png "$skin/update.gif"
echo "skin images written to $skin"
