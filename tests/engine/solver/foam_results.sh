#!/usr/bin/env bash
# Real OpenFOAM output (made by make_foam_cases.sh in a temporary folder)
# through `engine --list` and `engine --output`, in every form users hand it
# over: foamToVTK's XML (.vtm, its .vtm.series, -poly-decomp), legacy .vtk
# (binary and ASCII), foamToEnsight's .case, the case folder, a .foam file
# and a decomposed case.  The expected counts are not the engine's: hand
# counts of the cavity (20x20x1 hexes), OpenFOAM's own checkMesh and
# boundary file for the polyhedral case, boundary_faces.py on the ASCII
# legacy files, and the pressure OpenFOAM wrote in its time folders.
# Exit 77 where OpenFOAM is missing.
#   foam_results.sh ENGINE
set -u
engine=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_foam_cases.sh" "$work" || exit $?
fail=0
failed() { echo "FAILED: $*"; fail=1; }

# engine --list ARGS... into $work/list (stdout) and $work/err; the exit
# status in $status.
list() {
    timeout 300 "$engine" --list "$@" > "$work/list" 2> "$work/err"
    status=$?
    label="engine --list $*"
    if [ $status -ne 0 ]; then
        failed "$label: exit status $status: $(head -3 "$work/err")"
        return 1
    fi
}

# The block lines of the last listing whose name ends in NAME (an extended
# regular expression matched after a separator: "movingWall" matches
# "boundary/movingWall" and "patch/movingWall").
blocks() {
    awk -v pat="$1" '/^[^ ]/ { i = index($0, ": "); if (i > 0 && substr($0, 1, i - 1) ~ ("(^|[^A-Za-z0-9])(" pat ")$")) print }' "$work/list"
}

# block NAME POINTS CELLS FACES [hidden|shown]: exactly one block named NAME
# with these counts ('-' skips one), hidden or shown when asked.
block() {
    local name=$1 points=$2 cells=$3 faces=$4 shown=${5:-}
    local lines n
    lines=$(blocks "$name")
    n=$(grep -c . <<< "$lines")
    if [ "$n" -ne 1 ]; then
        failed "$label: $n blocks named $name, one expected"
        sed 's/^/    /' "$work/list"
        return
    fi
    local got
    got=$(sed -E 's/^.*: ([0-9]+) points, ([0-9]+) cells; surface [0-9]+ vertices, ([0-9]+) faces, [0-9]+ lines.*$/\1 \2 \3/' <<< "$lines")
    read -r gp gc gf <<< "$got"
    if [ "$points" != - ] && [ "$gp" != "$points" ]; then failed "$label: $name has $gp points, $points expected: $lines"; fi
    if [ "$cells" != - ] && [ "$gc" != "$cells" ]; then failed "$label: $name has $gc cells, $cells expected: $lines"; fi
    if [ "$faces" != - ] && [ "$gf" != "$faces" ]; then failed "$label: $name has $gf surface faces, $faces expected: $lines"; fi
    case "$shown" in
        hidden) grep -q ' (hidden)$' <<< "$lines" || failed "$label: $name is shown, hidden expected (its patches cover it): $lines" ;;
        shown) grep -q ' (hidden)$' <<< "$lines" && failed "$label: $name is hidden, but its patches do not cover it: $lines" ;;
    esac
}

# total NAME COLUMN: the sum of a count (points, cells, faces) over every
# block named NAME (the pieces of a decomposed case).
total() {
    blocks "$1" | sed -E "s/^.*: ([0-9]+) points, ([0-9]+) cells; surface [0-9]+ vertices, ([0-9]+) faces.*$/\\1 \\2 \\3/" |
        awk -v c="$2" '{ s += (c == "points" ? $1 : c == "cells" ? $2 : $3) } END { print s + 0 }'
}

# range NAME KIND FIELD: "LOW .. HIGH" of a field line under the block NAME.
range() {
    awk -v pat="$1" -v want="  $2 $3 (" '
        /^[^ ]/ { i = index($0, ": "); inside = (i > 0 && substr($0, 1, i - 1) ~ ("(^|[^A-Za-z0-9])(" pat ")$")) }
        inside && index($0, want) == 1 { sub(/^[^)]*\) /, ""); sub(/,.*/, ""); print; exit }' "$work/list"
}
expect_range() {
    local got
    got=$(range "$1" "$2" "$3")
    [ "$got" = "$4" ] || failed "$label: $1's $2 field $3 spans '$got', OpenFOAM wrote $4"
}

# The internal field of a volScalarField file as OpenFOAM wrote it, as the
# engine prints ranges ("%.4g .. %.4g").
written_range() {
    awk '/^internalField/ { if ($2 == "uniform") { v = $3 + 0; printf "%.4g .. %.4g\n", v, v; exit } f = 1; next }
         f == 1 && /^\(/ { f = 2; next }
         f == 2 && /^\)/ { printf "%.4g .. %.4g\n", lo, hi; exit }
         f == 2 { v = $1 + 0; if (n == 0 || v < lo) lo = v; if (n == 0 || v > hi) hi = v; n++ }' "$1"
}

# ---- The cavity: 20x20x1 hexes, 21x21x2 points.  Patches by hand:
# movingWall (the lid) 20 faces on 21x2 points, fixedWalls (two sides and
# the bottom) 60 faces on (3x21-2)x2 points, frontAndBack (empty) 2x400
# faces on every point.  The volume's outer surface is all of them: 880.
cavity=$work/cavity
p_end=$(written_range "$cavity/0.5/p")
p_start=$(written_range "$cavity/0/p")
[ -n "$p_end" ] || failed "no pressure read from $cavity/0.5/p"

check_cavity_vtk() {  # the internal mesh and the two patches foamToVTK writes (it skips empty ones)
    block "$1" 882 400 880 shown
    block movingWall 42 20 20
    block fixedWalls 122 60 60
}
if list "$cavity/VTK/cavity_100.vtm"; then
    check_cavity_vtk internal
    expect_range internal cell p "$p_end"
fi
if list "$cavity/VTK/cavity.vtm.series"; then
    check_cavity_vtk internal
fi
if list --step 5 "$cavity/VTK/cavity.vtm.series"; then
    check_cavity_vtk internal
    expect_range internal cell p "$p_end"
fi
if list --step 0 "$cavity/VTK/cavity.vtm.series"; then
    expect_range internal cell p "$p_start"
fi
for legacy in VTK-legacy VTK-ascii-legacy; do
    if list "$cavity/$legacy/cavity_100.vtk"; then
        block cavity_100 882 400 880
        expect_range cavity_100 cell p "$p_end"
    fi
    if list "$cavity/$legacy/movingWall/movingWall_100.vtk"; then
        block movingWall_100 42 20 20
    fi
done
if list "$cavity/EnSight/cavity.case"; then
    block internalMesh 882 400 880 shown
    block movingWall 42 20 20
    block fixedWalls 122 60 60
    expect_range internalMesh cell p "$p_end"
fi
# The case itself has every patch, the empty ones too: they cover the
# volume's outer surface, so the volume is listed hidden.
check_cavity_case() {
    block internalMesh 882 400 880 hidden
    block movingWall 42 20 20
    block fixedWalls 122 60 60
    block frontAndBack 882 800 800
}
for input in "$cavity" "$cavity/cavity.foam"; do
    if list "$input"; then
        check_cavity_case
        expect_range internalMesh cell p "$p_end"
    fi
done
if list --step 0 "$cavity/cavity.foam"; then
    check_cavity_case
    expect_range internalMesh cell p "$p_start"
fi

# ---- The polyhedral case: counts from OpenFOAM's checkMesh (points, cells,
# polyhedra; each patch's faces and points) and the boundary file.
poly=$work/poly
mesh_stat() { awk -v k="$1:" '$1 == k { print $2; exit }' "$poly/log.checkMesh"; }
patch_stat() { awk -v p="$1" -v c="$2" '/Checking patch topology/ { f = 1 } f && $1 == p { print $c; exit }' "$poly/log.checkMesh"; }
nfaces() { awk -v p="$1" '$1 == p { f = 1 } f && $1 == "nFaces" { sub(/;/, "", $2); print $2; exit }' "$poly/constant/polyMesh/boundary"; }
points=$(mesh_stat points) cells=$(mesh_stat cells) polyhedra=$(mesh_stat polyhedra)
lid=$(nfaces movingWall) walls=$(nfaces fixedWalls)
lid_points=$(patch_stat movingWall 3) walls_points=$(patch_stat fixedWalls 3)
[ "$(patch_stat movingWall 2)" = "$lid" ] && [ "$(patch_stat fixedWalls 2)" = "$walls" ] ||
    failed "checkMesh and the boundary file disagree on the patches' faces"
[ "${polyhedra:-0}" -gt 0 ] || failed "the dual mesh has no polyhedra (checkMesh: '$polyhedra')"
surface=$((lid + walls))
read -r a_points a_cells a_faces < <(python3 "$here/boundary_faces.py" "$poly/VTK-ascii-legacy/poly_4.vtk")
[ "$a_points $a_cells $a_faces" = "$points $cells $surface" ] ||
    failed "boundary_faces.py counts $a_points $a_cells $a_faces in the legacy file, checkMesh $points $cells $surface"
p_poly=$(written_range "$poly/0.02/p")

check_poly() {  # VOLUME-NAME [hidden]
    block "$1" "$points" "$cells" "$surface" "${2:-}"
    block movingWall "$lid_points" "$lid" "$lid"
    block fixedWalls "$walls_points" "$walls" "$walls"
    expect_range "$1" cell p "$p_poly"
}
list "$poly/VTK/poly_4.vtm" && check_poly internal hidden
for legacy in VTK-legacy VTK-ascii-legacy; do
    if list "$poly/$legacy/poly_4.vtk"; then
        block poly_4 "$points" "$cells" "$surface"
        expect_range poly_4 cell p "$p_poly"
    fi
done
list "$poly/EnSight/poly.case" && check_poly internalMesh hidden
list "$poly" && check_poly internalMesh hidden
list "$poly/poly.foam" && check_poly internalMesh hidden

# -poly-decomp: each polyhedron split into tets and pyramids about an added
# centre point, so the volume's surface has the split faces, counted by
# boundary_faces.py on the ASCII legacy form of the same split; the patches
# are written whole.
read -r d_points d_cells d_faces < <(python3 "$here/boundary_faces.py" "$poly/VTK-ascii-legacy-poly-decomp/poly_4.vtk")
[ "$d_points" = $((points + polyhedra)) ] || failed "-poly-decomp: $d_points points, $points + $polyhedra expected"
if list "$poly/VTK-poly-decomp/poly_4.vtm"; then
    block internal "$d_points" "$d_cells" "$d_faces"
    block movingWall "$lid_points" "$lid" "$lid"
    block fixedWalls "$walls_points" "$walls" "$walls"
fi

# ---- The decomposed case (processor0/, processor1/, no time folder of its
# own): every patch and cell once, however the pieces are listed.
decomposed=$work/poly-decomposed
if list "$decomposed/poly-decomposed.foam"; then
    [ "$(total 'internal(Mesh)?' cells)" = "$cells" ] || failed "$label: $(total 'internal(Mesh)?' cells) cells, $cells expected"
    [ "$(total movingWall faces)" = "$lid" ] || failed "$label: $(total movingWall faces) movingWall faces, $lid expected"
    [ "$(total fixedWalls faces)" = "$walls" ] || failed "$label: $(total fixedWalls faces) fixedWalls faces, $walls expected"
    [ "$(range 'internal(Mesh)?' cell p)" = "$p_poly" ] ||
        blocks 'internal(Mesh)?' | grep -q . || failed "$label: no internal mesh listed"
fi

# ---- One step from the case to a picture, without a display.
picture=$work/cavity.png
if timeout 300 "$engine" --output "$picture" --size 320x240 "$cavity/cavity.foam" > "$work/log" 2>&1; then
    kind=$(identify -format '%m %w %h' "$picture" 2> /dev/null)
    [ "$kind" = "PNG 320 240" ] || failed "engine --output: $picture is '$kind', a 320x240 PNG expected"
    colours=$(convert "$picture" -format %k info: 2> /dev/null)
    [ "${colours:-0}" -gt 16 ] || failed "engine --output: $picture has ${colours:-no} colours (a coloured field expected)"
    if [ $fail -ne 0 ] && [ -n "${SOLVER_KEEP:-}" ]; then cp "$picture" "$SOLVER_KEEP/"; fi
else
    failed "engine --output $picture: $(tail -3 "$work/log")"
fi
[ -n "${SOLVER_KEEP:-}" ] && cp "$picture" "$SOLVER_KEEP/" 2> /dev/null
exit $fail
