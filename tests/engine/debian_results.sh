#!/usr/bin/env bash
# Result files written by other programs: the VTK example data a Debian
# package ships (mayavi2), fetched with apt-get download and unpacked with
# dpkg-deb -x (never installed, never committed).  Counts of `engine --list`
# are checked against counts computed independently here (from the
# dimensions and counts the files state, and a boundary count in Python),
# and one result rendered headless (engine --kvf, viewer --output, and
# engine --output in one step) is compared with a golden image.  Exit 77 (skipped) when the package cannot
# be fetched.
#   debian_results.sh ENGINE VIEWER GOLDEN.png
set -u
engine=$1 viewer=$2 golden=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY QT_QPA_PLATFORM WAYLAND_DISPLAY
if ! (cd "$work" && apt-get download mayavi2 > "$work/apt.log" 2>&1); then
    echo "skipped: cannot download the mayavi2 package: $(tail -1 "$work/apt.log")"
    exit 77
fi
dpkg-deb -x "$work"/mayavi2_*.deb "$work/x" || exit 1
tests=$(find "$work/x" -path '*mayavi/tests/data' -type d | head -1)
examples=$(find "$work/x" -path '*examples/mayavi/data' -type d | head -1)
fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

# Structured files: points, cells and outer faces follow from DIMENSIONS.
for f in "$tests/RectGrid2.vtk" "$tests/SampleStructGrid.vtk" "$examples/heart.vtk"; do
    read -r nx ny nz < <(awk '/^DIMENSIONS/ {print $2, $3, $4; exit}' "$f")
    points=$((nx * ny * nz))
    cells=$(((nx - 1) * (ny - 1) * (nz - 1)))
    faces=$((2 * ((nx - 1) * (ny - 1) + (nx - 1) * (nz - 1) + (ny - 1) * (nz - 1))))
    out=$("$engine" --list "$f" 2> "$work/err")
    check grep -q ": $points points, $cells cells; surface .* $faces faces, 0 lines" <<< "$out"
done

# An unstructured grid with appended, base64, zlib-compressed data: its
# stated counts and a boundary computed by Python's own base64 and zlib.
fire="$examples/fire_ug.vtu"
expected=$(python3 - "$fire" <<'PY'
import base64, re, struct, sys, zlib, collections
t = open(sys.argv[1], 'rb').read()
app = t[t.index(b'_', t.index(b'<AppendedData')) + 1:]
def array(name, code):
    off = int(re.search(rb'Name="%s"[^>]*offset="(\d+)"' % name, t).group(1))
    s = app[off:]
    blocks = struct.unpack('<I', base64.b64decode(s[:16])[:4])[0]
    hl = 4 * -(-(3 + blocks) * 4 // 3)
    head = struct.unpack('<%dI' % (3 + blocks), base64.b64decode(s[:hl]))
    total = sum(head[3:])
    data = base64.b64decode(s[hl:hl + 4 * -(-total // 3)])
    raw, p = b'', 0
    for c in head[3:]:
        raw += zlib.decompress(data[p:p + c]); p += c
    return struct.unpack('<%d%s' % (len(raw) // struct.calcsize(code), code), raw)
conn, ends, types = array(b'connectivity', 'i'), array(b'offsets', 'i'), array(b'types', 'B')
faces = {10: [(0,1,3),(1,2,3),(2,0,3),(0,2,1)], 12: [(0,4,7,3),(1,2,6,5),(0,1,5,4),(3,7,6,2),(0,3,2,1),(4,5,6,7)],
         13: [(0,1,2),(3,5,4),(0,3,4,1),(1,4,5,2),(2,5,3,0)], 14: [(0,3,2,1),(0,1,4),(1,2,4),(2,3,4),(3,0,4)]}
count, start = collections.Counter(), 0
for end, ty in zip(ends, types):
    ids = conn[start:end]; start = end
    for f in faces[ty]:
        count[frozenset(ids[i] for i in f)] += 1
points = int(re.search(rb'NumberOfPoints="(\d+)"', t).group(1))
cells = int(re.search(rb'NumberOfCells="(\d+)"', t).group(1))
print(points, cells, sum(1 for c in count.values() if c == 1))
PY
)
read -r points cells faces <<< "$expected"
out=$("$engine" --list "$fire" 2> "$work/err")
check test -n "$faces"
check grep -q "fire_ug: $points points, $cells cells; surface .* $faces faces, 0 lines" <<< "$out"
check grep -q "point t (1 component) 298.4 .. 502.9" <<< "$out"

# The headless pipeline on the fire result, against the golden picture.
check "$engine" --kvf "$work/fire.kvf" --field t "$fire" > "$work/log" 2>&1
check "$viewer" --output "$work/fire.png" --size 320x240 "$work/fire.kvf" > "$work/log" 2>&1
different=$(compare -metric AE -fuzz 10% "$work/fire.png" "$golden" "$work/diff.png" 2>&1 > /dev/null)
if ! [ "${different:-99999}" -le 400 ] 2>/dev/null; then
    echo "FAILED: fire.png differs from $golden in $different pixels"
    mkdir -p "$(dirname "$golden")/failed"
    cp "$work/fire.png" "$(dirname "$golden")/failed/fire.png"
    cp "$work/diff.png" "$(dirname "$golden")/failed/fire.diff.png"
    fail=1
fi

# In one step (engine --output): the same picture.
check "$engine" --output "$work/fire1.png" --size 320x240 --field t "$fire" > "$work/log" 2>&1
different=$(compare -metric AE -fuzz 10% "$work/fire1.png" "$golden" "$work/diff1.png" 2>&1 > /dev/null)
if ! [ "${different:-99999}" -le 400 ] 2>/dev/null; then
    echo "FAILED: engine --output differs from $golden in $different pixels"
    fail=1
fi

# A damaged copy: one line naming the file, exit 1, no scene written.
head -c 300000 "$fire" > "$work/cut.vtu"
"$engine" --kvf "$work/cut.kvf" "$work/cut.vtu" > "$work/log" 2>&1
check test $? -eq 1
check grep -q "^engine: $work/cut.vtu: ." "$work/log"
check test "$(wc -l < "$work/log")" -eq 1
check test ! -e "$work/cut.kvf"
exit $fail
