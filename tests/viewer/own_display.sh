#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, so that its real pointer
# events and grabs of the screen meet no window of a test running beside it.
# Exit status 77 (skipped) when no X server can be started.
set -uo pipefail
command -v Xvfb >/dev/null || { echo "Xvfb not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkfifo "$tmp/display"
# -displayfd picks a free display number and writes it once the server is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
number=""
read -r -t 30 number <"$tmp/display"
if [ -z "$number" ]; then
  echo "Xvfb did not start:"; cat "$tmp/xvfb.log"
  kill "$xvfb" 2>/dev/null
  exit 77
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
