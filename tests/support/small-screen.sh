#!/usr/bin/env bash
# Runs a test program on a display of its own: an Xvfb with openbox (1920 x 1080, too small for the
# largest zoom, unless KS_TEST_SCREEN gives another size such as 2560x1440x24), stopped again afterwards.
# Used for the tests that own the pointer and the keyboard, and for the cases the shared display cannot show.
set -uo pipefail
screen="${KS_TEST_SCREEN:-1920x1080x24}"
# Xvfb picks a free display number itself (it takes the lock file exclusively) and tells it on fd 3, so
# runs started at the same moment never share one.
numberFile="$(mktemp)"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do [ -s "$numberFile" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.05; done
d="$(head -n 1 "$numberFile" | tr -d '[:space:]')"
rm -f "$numberFile"
if [ -z "$d" ]; then
  echo "small-screen.sh: no display" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$d"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.3
"$@"
status=$?
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null
exit $status
