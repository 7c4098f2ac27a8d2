#!/usr/bin/env bash
# The stand-alone viewer's first frame in its window shows a scene loaded at
# start-up fitted to that window: the streamlines of the sample reach across
# most of the width, as in the picture written without a window.  (The fit is
# made at the window's first resize, before any frame; it once fell back to a
# plain fit there and left the model at less than half the width.)
# Usage: window_first_frame.sh VIEWER SCENE
set -euo pipefail
viewer=$1 scene=$2
[ -n "${DISPLAY:-}" ] || { echo "no X display: skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Mesa's driver is unloaded at exit before the leak checker reads the stacks
# of what it keeps for the life of the process, so those frames have no module
# name to suppress; the test programs keep the driver loaded, this one cannot.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$viewer" --snapshot "$out/first.png" "$scene"
# A band through the model, left of the legend and inside the viewport's
# frame; the streamlines are the only green there (the background is dark).
width=$(convert "$out/first.png" -crop 750x120+5+300 +repage -channel G -separate +channel -threshold 60% \
          -trim -format '%[fx:w]' info:)
echo "model band: $width of 750 pixels"
if ((width < 450)); then
  echo "FAIL: the first frame shows the model across $width of 750 pixels; it is not fitted to the window"
  exit 1
fi
