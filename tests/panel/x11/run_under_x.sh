#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test program on a real X server (Xvfb) under a real window manager
# (openbox), both started here and ended here. Exits 77 (skipped) when a tool is
# missing; every wait has a time limit.
#   run_under_x.sh PROGRAM [ARGUMENT]...
set -u

for tool in Xvfb openbox xprop xdotool wmctrl timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
server=0
manager=0
finish() {
  [ "$manager" -ne 0 ] && kill "$manager" 2>/dev/null
  [ "$server" -ne 0 ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# The server picks a free display and writes its number once it accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

# Under load the server can take a moment after announcing itself before it takes
# clients; the window manager starts only once a client gets through.
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.1
done
for attempt in 1 2 3; do
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  manager=$!
  for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && break
    kill -0 "$manager" 2>/dev/null || break
    sleep 0.1
  done
  wmctrl -m >/dev/null 2>&1 && break
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
  manager=0
done
if ! wmctrl -m >/dev/null 2>&1; then
  echo "openbox did not start on $DISPLAY:"; cat "$work/openbox.log"; exit 1
fi

QT_QPA_PLATFORM=xcb timeout 120 "$@"
