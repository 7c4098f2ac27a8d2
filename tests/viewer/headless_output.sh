#!/usr/bin/env bash
# The headless main job on a machine without a display: no DISPLAY, no
# QT_QPA_PLATFORM.  viewer --output writes a picture of the requested size
# (checked with ImageMagick, as a user's tools would read it) and exits 0;
# a missing scene, an unknown type or a file the system refuses exits 1 with
# a message.
set -u
viewer=$1
scene=$2
source "$(dirname "${BASH_SOURCE[0]}")/no_display.sh"

"$viewer" --output "$out/a.png" --size 64x48 "$scene" > "$out/log" 2>&1
check test $? -eq 0
check test "$(identify -format '%m %w %h' "$out/a.png" 2>/dev/null)" = "PNG 64 48"
# Not a flat picture: the scene was drawn.
check test "$(identify -format '%k' "$out/a.png" 2>/dev/null)" -gt 50

"$viewer" --output "$out/b.ppm" --size=40x30 "$scene" > "$out/log" 2>&1
check test $? -eq 0
check test "$(identify -format '%m %w %h' "$out/b.ppm" 2>/dev/null)" = "PPM 40 30"

# A VRML world of the scene's viewport.
"$viewer" --output "$out/w.wrl" "$scene" > "$out/log" 2>&1
check test $? -eq 0
check test "$(head -c 15 "$out/w.wrl")" = "#VRML V2.0 utf8"
check grep -q "IndexedFaceSet" "$out/w.wrl"

"$viewer" --output "$out/c.png" "$out/missing.kvf" > "$out/log" 2>&1
check test $? -eq 1
check grep -q "cannot read the scene" "$out/log"
"$viewer" --output "$out/d.xyz" "$scene" > "$out/log" 2>&1
check test $? -eq 1
check test ! -e "$out/d.xyz"

# A write the file system refuses ends with exit 1 and says which file and why.
ln -s /dev/full "$out/full.png"
"$viewer" --output "$out/full.png" "$scene" > "$out/log" 2>&1
check test $? -eq 1
check grep -q "cannot write $out/full.png: No space left on device" "$out/log"
# A real full disk where one can be mounted (root): the earlier picture stays.
mkdir "$out/small"
if mount -t tmpfs -o size=200k tmpfs "$out/small" 2>/dev/null; then
  "$viewer" --output "$out/small/a.png" --size 100x100 "$scene" > "$out/log" 2>&1
  check test $? -eq 0
  cp "$out/small/a.png" "$out/earlier.png"
  "$viewer" --output "$out/small/a.png" --size 4000x4000 "$scene" > "$out/log" 2>&1
  check test $? -eq 1
  check grep -q "cannot write $out/small/a.png: No space left on device" "$out/log"
  check cmp -s "$out/small/a.png" "$out/earlier.png"
  check test "$(ls -A "$out/small")" = "a.png"
  umount "$out/small"
fi
"$viewer" --output "$out/nonexistdir/a.png" "$scene" > "$out/log" 2>&1
check test $? -eq 1
check grep -q "cannot write $out/nonexistdir/a.png: No such file or directory" "$out/log"
exit $fail
