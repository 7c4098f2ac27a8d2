#!/usr/bin/env bash
# The engine reading partitioned results as one process and as two under
# mpirun (this machine has two cores): a block of N^3 hexahedra (N = 100:
# a million cells) in 4 slabs of a .pvtu, and the same block as an OpenFOAM
# case decomposed in 4 by decomposePar.  Each run is `engine --list`, which
# reads, surfaces, gathers and joins; both sides start through mpirun, so
# the launcher's own start is on both.  Prints the times and the ratio
# (goal: 2 processes <= 0.6x the time of 1).
#   engine_parallel.sh ENGINE [N] [RUNS]
set -u
engine=$1 n=${2:-100} runs=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY
mpi=(mpirun --allow-run-as-root --oversubscribe)

python3 - "$work" "$n" <<'PY'
import sys, struct
from array import array
out, n, slabs = sys.argv[1], int(sys.argv[2]), 4
def vtu(path, x0, x1):
    nx = x1 - x0 + 1
    pts = array('f')
    for z in range(n + 1):
        for y in range(n + 1):
            for x in range(x0, x1 + 1):
                pts.extend((x, y, z))
    conn = array('i')
    for z in range(n):
        for y in range(n):
            for x in range(x1 - x0):
                a = x + nx * (y + (n + 1) * z)
                b, c, d = a + 1, a + 1 + nx, a + nx
                up = nx * (n + 1)
                conn.extend((a, b, c, d, a + up, b + up, c + up, d + up))
    cells = len(conn) // 8
    offs = array('i', range(8, 8 * cells + 1, 8))
    types = array('B', [12]) * cells
    xs = array('f', (pts[i] for i in range(0, len(pts), 3)))
    arrays = [xs, pts, conn, offs, types]
    offsets, at = [], 0
    for a in arrays:
        offsets.append(at)
        at += 4 + len(a) * a.itemsize
    with open(path, 'wb') as f:
        f.write(('<VTKFile type="UnstructuredGrid" version="1.0" byte_order="LittleEndian" header_type="UInt32">'
                 '<UnstructuredGrid><Piece NumberOfPoints="%d" NumberOfCells="%d">'
                 '<PointData Scalars="x"><DataArray type="Float32" Name="x" format="appended" offset="%d"/></PointData>'
                 '<Points><DataArray type="Float32" NumberOfComponents="3" format="appended" offset="%d"/></Points>'
                 '<Cells><DataArray type="Int32" Name="connectivity" format="appended" offset="%d"/>'
                 '<DataArray type="Int32" Name="offsets" format="appended" offset="%d"/>'
                 '<DataArray type="UInt8" Name="types" format="appended" offset="%d"/></Cells>'
                 '</Piece></UnstructuredGrid><AppendedData encoding="raw">_'
                 % ((len(pts) // 3, cells) + tuple(offsets))).encode())
        for a in arrays:
            f.write(struct.pack('<I', len(a) * a.itemsize))
            a.tofile(f)
        f.write(b'</AppendedData></VTKFile>\n')
step = n // slabs
for s in range(slabs):
    vtu('%s/block_%d.vtu' % (out, s), s * step, (s + 1) * step if s < slabs - 1 else n)
with open(out + '/block.pvtu', 'w') as f:
    f.write('<VTKFile type="PUnstructuredGrid" version="1.0"><PUnstructuredGrid GhostLevel="0">'
            '<PPointData Scalars="x"><PDataArray type="Float32" Name="x"/></PPointData>'
            '<PPoints><PDataArray type="Float32" NumberOfComponents="3"/></PPoints>')
    for s in range(slabs):
        f.write('<Piece Source="block_%d.vtu"/>' % s)
    f.write('</PUnstructuredGrid></VTKFile>\n')
PY

# The same block as an OpenFOAM case, decomposed in 4 (where OpenFOAM is installed).
rc=$(ls /usr/share/openfoam/etc/bashrc /usr/lib/openfoam/openfoam*/etc/bashrc 2>/dev/null | head -1)
tutorial=$(ls -d /usr/share/doc/openfoam-examples/examples/incompressible/icoFoam/cavity/cavity /usr/share/openfoam/tutorials/incompressible/icoFoam/cavity/cavity 2>/dev/null | head -1)
if [ -n "$rc" ] && [ -n "$tutorial" ]; then
    c=$work/case
    cp -r "$tutorial" "$c" && chmod -R u+w "$c" && find "$c" -name '*.gz' -exec gunzip {} +
    cat > "$c/system/blockMeshDict" <<DICT
FoamFile { version 2.0; format ascii; class dictionary; object blockMeshDict; }
convertToMeters 1;
vertices ( (0 0 0) ($n 0 0) ($n $n 0) (0 $n 0) (0 0 $n) ($n 0 $n) ($n $n $n) (0 $n $n) );
blocks ( hex (0 1 2 3 4 5 6 7) ($n $n $n) simpleGrading (1 1 1) );
boundary
(
    movingWall { type wall; faces ( (3 7 6 2) ); }
    fixedWalls { type wall; faces ( (0 4 7 3) (2 6 5 1) (1 5 4 0) (0 3 2 1) (4 5 6 7) ); }
);
DICT
    cat > "$c/system/decomposeParDict" <<'DICT'
FoamFile { version 2.0; format ascii; class dictionary; object decomposeParDict; }
numberOfSubdomains 4;
method simple;
coeffs { n (4 1 1); }
DICT
    # Without its own time folder the case is read from its processor folders.
    (set +u; source "$rc" > /dev/null 2>&1; cd "$c" && blockMesh > log.blockMesh 2>&1 &&
     decomposePar -force > log.decomposePar 2>&1 && rm -rf 0) ||
        echo "the decomposed case could not be made: $(tail -2 "$c"/log.* 2>/dev/null)"
fi

seconds() {  # the best of $runs runs of a command, in seconds
    local best=""
    for _ in $(seq "$runs"); do
        local t0=$EPOCHREALTIME
        "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
        local t1=$EPOCHREALTIME
        best=$(python3 -c "import sys; a=float(sys.argv[2])-float(sys.argv[1]); b=sys.argv[3]; print(a if b=='' else min(a,float(b)))" \
               "$t0" "$t1" "$best")
    done
    echo "$best"
}
for input in "$work/block.pvtu" "$work/case"; do
    [ -e "$input" ] || continue
    [ -d "$input" ] && [ ! -d "$input/processor3" ] && continue
    one=$(seconds "${mpi[@]}" -np 1 "$engine" --list "$input") || continue
    two=$(seconds "${mpi[@]}" -np 2 "$engine" --list "$input") || continue
    python3 -c "import sys; o,t=float(sys.argv[2]),float(sys.argv[3]); print('%-12s 1 process %.3f s, 2 processes %.3f s: %.2fx (goal <= 0.6x)' % (sys.argv[1], o, t, t / o))" \
        "$(basename "$input")" "$one" "$two"
done
