#!/usr/bin/env bash
# Partitioned results read by the engine as one process and as two under
# mpirun: the surface is the surface of the whole (faces between pieces are
# inside), counts and pictures equal the same result read whole, and a
# process that fails names its file and ends the run with status 1 on every
# process, with nothing left hanging.
#   parallel_results.sh ENGINE MAKE_FOAM_CASES
# Exit 77 (skipped) where mpirun is missing.
set -u
engine=$1 make_cases=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY QT_QPA_PLATFORM WAYLAND_DISPLAY
command -v mpirun > /dev/null || { echo "skipped: no mpirun"; exit 77; }
mpi=(mpirun --allow-run-as-root --oversubscribe -np 2)
fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }
# One listing per run; the parallel one starts with its process count.
list() { timeout 120 "$@" > "$work/out" 2> "$work/err"; local rc=$?; cat "$work/out"; return $rc; }

# A block of N x N x N unit hexahedra, whole and in 4 slabs along x (pieces
# of a .pvtu that repeat the points where they meet), ASCII VTK XML, with a
# point field "x" and a cell field "slab".
python3 - "$work" <<'PY'
import sys
n, slabs, out = 12, 4, sys.argv[1]
def vtu(path, x0, x1):
    pts = [(x, y, z) for z in range(n + 1) for y in range(n + 1) for x in range(x0, x1 + 1)]
    nx = x1 - x0 + 1
    idx = lambda x, y, z: (x - x0) + nx * (y + (n + 1) * z)
    cells = []
    for z in range(n):
        for y in range(n):
            for x in range(x0, x1):
                cells.append([idx(x, y, z), idx(x + 1, y, z), idx(x + 1, y + 1, z), idx(x, y + 1, z),
                              idx(x, y, z + 1), idx(x + 1, y, z + 1), idx(x + 1, y + 1, z + 1), idx(x, y + 1, z + 1)])
    with open(path, 'w') as f:
        f.write('<VTKFile type="UnstructuredGrid" version="1.0"><UnstructuredGrid>'
                '<Piece NumberOfPoints="%d" NumberOfCells="%d">' % (len(pts), len(cells)))
        f.write('<PointData Scalars="x"><DataArray type="Float32" Name="x" format="ascii">%s</DataArray></PointData>'
                % ' '.join(str(p[0]) for p in pts))
        f.write('<CellData><DataArray type="Float32" Name="slab" format="ascii">%s</DataArray></CellData>'
                % ' '.join(str(x0 * slabs // n) for _ in cells))
        f.write('<Points><DataArray type="Float32" NumberOfComponents="3" format="ascii">%s</DataArray></Points>'
                % ' '.join('%d %d %d' % p for p in pts))
        f.write('<Cells><DataArray type="Int32" Name="connectivity" format="ascii">%s</DataArray>'
                % ' '.join(str(i) for c in cells for i in c))
        f.write('<DataArray type="Int32" Name="offsets" format="ascii">%s</DataArray>'
                % ' '.join(str(8 * (i + 1)) for i in range(len(cells))))
        f.write('<DataArray type="UInt8" Name="types" format="ascii">%s</DataArray></Cells>'
                % ' '.join('12' for _ in cells))
        f.write('</Piece></UnstructuredGrid></VTKFile>\n')
step = n // slabs
for s in range(slabs):
    vtu('%s/block_%d.vtu' % (out, s), s * step, (s + 1) * step)
with open(out + '/block.pvtu', 'w') as f:
    f.write('<VTKFile type="PUnstructuredGrid" version="1.0"><PUnstructuredGrid GhostLevel="0">'
            '<PPointData Scalars="x"><PDataArray type="Float32" Name="x"/></PPointData>'
            '<PCellData><PDataArray type="Float32" Name="slab"/></PCellData>'
            '<PPoints><PDataArray type="Float32" NumberOfComponents="3"/></PPoints>')
    for s in range(slabs):
        f.write('<Piece Source="block_%d.vtu"/>' % s)
    f.write('</PUnstructuredGrid></VTKFile>\n')
vtu(out + '/whole.vtu', 0, n)
PY
[ -f "$work/block.pvtu" ] || { echo "FAILED: the block was not written"; exit 1; }

# Counts by hand: 13^3 points, 12^3 cells, 6 x 12^2 outer quads.
check grep -qx "block: 2197 points, 1728 cells; surface 866 vertices, 864 faces, 0 lines" < <(list "$engine" --list "$work/block.pvtu")
serial=$(list "$engine" --list "$work/block.pvtu" | sed 1q)
whole=$(list "$engine" --list "$work/whole.vtu" | sed 1q)
check [ "${serial#block}" = "${whole#whole}" ]
parallel=$(list "${mpi[@]}" "$engine" --list "$work/block.pvtu")
check [ "$?" -eq 0 ]
check grep -qx "2 processes" <<< "$parallel"
check [ "$(grep -v '^2 processes$' <<< "$parallel")" = "$(list "$engine" --list "$work/block.pvtu")" ]

# A read that starts its own processes (guiviewer's setting, ENGINE_PROCESSES).
check [ "$(ENGINE_PROCESSES=2 list "$engine" --list "$work/block.pvtu")" = "$(list "$engine" --list "$work/block.pvtu")" ]

# The same picture from one process and from two.
check timeout 120 "$engine" --output "$work/one.png" --size 320x240 "$work/block.pvtu" > /dev/null 2>&1
check timeout 120 "${mpi[@]}" "$engine" --output "$work/two.png" --size 320x240 "$work/block.pvtu" > /dev/null 2>&1
check cmp -s "$work/one.png" "$work/two.png"

# A piece that cannot be read: the process that reads it names its file;
# every process ends with status 1 (mpirun's status), within the time-out.
cp "$work/block.pvtu" "$work/broken.pvtu"
printf 'not a piece' > "$work/block_bad.vtu"
sed -i 's/block_3.vtu/block_bad.vtu/' "$work/broken.pvtu"
list "${mpi[@]}" "$engine" --list "$work/broken.pvtu" > /dev/null
rc=$?
check [ "$rc" -ne 0 ] && check [ "$rc" -ne 124 ]
check grep -q "block_bad.vtu\|broken.pvtu" "$work/err"
ENGINE_PROCESSES=2 list "$engine" --list "$work/broken.pvtu" > /dev/null
check [ "$?" -eq 1 ]
check grep -q "broken.pvtu" "$work/err"
check [ -z "$(ls "${TMPDIR:-/tmp}"/engine-gather-* 2>/dev/null)" ]

# A case decomposed by OpenFOAM's decomposePar against the same case
# reconstructed, as one process and as two.
if bash "$make_cases" "$work/cases" > "$work/cases.log" 2>&1 && [ -d "$work/cases/poly-decomposed/processor1" ]; then
    reconstructed=$(list "$engine" --list "$work/cases/poly")
    check [ -n "$reconstructed" ]
    check [ "$(list "$engine" --list "$work/cases/poly-decomposed")" = "$reconstructed" ]
    parallel=$(list "${mpi[@]}" "$engine" --list "$work/cases/poly-decomposed")
    check [ "$(grep -v '^2 processes$' <<< "$parallel")" = "$reconstructed" ]
    # What a parallel run reads whole (a case run as one, its .vtm blocks)
    # lists the same as one process: nothing read twice.
    for whole in "$work/cases/cavity" "$work/cases/cavity/VTK/cavity_100.vtm"; do
        parallel=$(list "${mpi[@]}" "$engine" --list "$whole")
        check [ "$(grep -v '^2 processes$' <<< "$parallel")" = "$(list "$engine" --list "$whole")" ]
    done
else
    echo "no OpenFOAM case: $(tail -1 "$work/cases.log")"
fi

[ "$fail" -eq 0 ] && echo "parallel results: all checks passed"
exit "$fail"
