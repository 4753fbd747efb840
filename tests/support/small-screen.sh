#!/usr/bin/env bash
# Runs a test program on a display of its own: an Xvfb with openbox (1920 x 1080, too small for the
# largest zoom, unless KS_TEST_SCREEN gives another size such as 2560x1440x24), stopped again afterwards.
# Used for the tests that own the pointer and the keyboard, and for the cases the shared display cannot show.
# With KS_TEST_OWN_JACK=1 the run gets a JACK server of its own on the dummy driver too, so that screen tests
# never share one (the server is ended with SIGTERM, also when this script is killed, so that it gives back
# its entry in JACK's table of 8 servers).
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
# The window manager owns the root window before a test maps anything (a window mapped before it runs
# gets atoms the framework cannot use). On a busy machine it can take a while, or end at its start: then it
# is started again.
wmLog="$(mktemp)"
openbox >"$wmLog" 2>&1 &
wm=$!
wmReady=0
for attempt in $(seq 1 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then wmReady=1; break; fi
  if ! kill -0 "$wm" 2>/dev/null; then
    openbox >>"$wmLog" 2>&1 &
    wm=$!
  fi
  sleep 0.1
done
if [ $wmReady = 0 ]; then
  echo "small-screen.sh: the window manager did not start:" >&2
  cat "$wmLog" >&2
fi
rm -f "$wmLog"
# JACK clients of one name share a socket path on the machine whatever their server, so even the probes
# open under the lock every client of ours takes (platform/JackClients.h).
lsp() { flock "/dev/shm/kestrolin-jack-$(id -u).lock" jack_lsp "$@" >/dev/null 2>&1; }
jack=""
if [ "${KS_TEST_OWN_JACK:-}" = 1 ]; then
  export JACK_DEFAULT_SERVER="ks-screen-$$"
  export JACK_NO_AUDIO_RESERVATION=1
  # A server that ends at once found JACK's table full (other runs on the machine): tried again a while.
  jackReady=0
  for _ in $(seq 1 180); do
    setpriv --pdeathsig TERM jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    jack=$!
    for _ in $(seq 1 600); do
      if lsp; then jackReady=1; break; fi
      kill -0 "$jack" 2>/dev/null || break
      sleep 0.05
    done
    [ $jackReady = 1 ] && break
    kill "$jack" 2>/dev/null
    wait "$jack" 2>/dev/null
    sleep 1
  done
  if [ $jackReady = 0 ]; then
    echo "small-screen.sh: no JACK server" >&2
    kill "$jack" "$wm" "$xvfb" 2>/dev/null
    exit 1
  fi
fi
"$@"
status=$?
kill $jack "$wm" "$xvfb" 2>/dev/null
wait $jack "$wm" "$xvfb" 2>/dev/null
exit $status
