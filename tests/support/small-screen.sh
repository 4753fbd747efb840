#!/usr/bin/env bash
# Runs a test program on a display of its own: an Xvfb with openbox (1920 x 1080, too small for the
# largest zoom, unless KS_TEST_SCREEN gives another size such as 2560x1440x24), stopped again afterwards.
# Used for the tests that own the pointer and the keyboard, and for the cases the shared display cannot show.
set -uo pipefail
screen="${KS_TEST_SCREEN:-1920x1080x24}"
d=150
xvfb=
for _ in $(seq 1 50); do
  while [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ]; do d=$((d + 1)); done
  Xvfb ":$d" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=":$d"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
  # Another run may have taken the same number a moment earlier: then try the next one.
  kill -0 "$xvfb" 2>/dev/null && break
  d=$((d + 1))
done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.3
"$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit $status
