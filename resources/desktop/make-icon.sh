#!/bin/sh
# make-icon.sh CONVERT FONT SIZE OUTPUT.png: the application's icon for the desktop, drawn at 256 and scaled.
set -eu
convert=$1 font=$2 size=$3 output=$4
"$convert" -size 256x256 xc:none \
  -fill '#2b2824' -stroke '#c9a86a' -strokewidth 6 -draw 'roundrectangle 10,10 245,245 48,48' \
  -stroke none -font "$font" -fill '#b5652a' -pointsize 190 -gravity center -annotate +0+6 'K' \
  -resize "${size}x${size}" \
  -define png:exclude-chunks=date,time +set date:create +set date:modify \
  "PNG32:$output"
