#!/bin/sh
# make-badge.sh CONVERT FONT OUTPUT.png: the badge the audio settings show beside the device types.
set -eu
convert=$1 font=$2 output=$3
"$convert" -size 240x72 xc:none \
  -fill '#2b2824' -stroke '#c9a86a' -strokewidth 2 -draw 'roundrectangle 1,1 238,70 14,14' \
  -stroke none -font "$font" -fill '#c9a86a' -pointsize 13 -gravity north -annotate +0+10 'LOW-LATENCY AUDIO' \
  -fill '#f3ecdb' -pointsize 26 -gravity south -annotate +0+10 'ALSA · JACK' \
  -define png:exclude-chunks=date,time +set date:create +set date:modify \
  "PNG32:$output"
