#!/bin/sh
# make-pdf.sh GROFF PS2PDF SOURCE.ms OUTPUT.pdf: typesets a manual with the ms macros and makes it a PDF.
set -eu
groff=$1 ps2pdf=$2 source=$3 output=$4
ps="$output.ps"
"$groff" -ms -Tps -Kutf8 "$source" > "$ps"
"$ps2pdf" "$ps" "$output"
rm -f "$ps"
