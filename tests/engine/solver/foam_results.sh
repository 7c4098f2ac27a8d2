#!/usr/bin/env bash
# Real OpenFOAM output (made by make_foam_cases.sh in a temporary folder)
# through `engine --list` and `engine --output`, in every form users hand it
# over: foamToVTK's XML (.vtm, its .vtm.series, -poly-decomp), legacy .vtk
# (binary and ASCII), foamToEnsight's .case, the case folder, a .foam file
# and a decomposed case.  The expected counts are not the engine's: hand
# counts of the cavity (20x20x1 hexes), OpenFOAM's own checkMesh (and
# boundary file) for pitzDaily and the polyhedral case, boundary_faces.py
# on the ASCII legacy files, and the pressure OpenFOAM wrote in its time
# folders.
# Exit 77 where OpenFOAM is missing.
#   foam_results.sh ENGINE
set -u
engine=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_foam_cases.sh" "$work" || exit $?
. "$here/listing.sh"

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
# Where the patches cover part of it, the volume shows the rest (nothing
# drawn twice, nothing lost): foamToVTK and foamToEnsight skip the empty
# patch, which leaves the volume its 800 front and back faces.
cavity=$work/cavity
p_end=$(written_range "$cavity/0.5/p")
p_start=$(written_range "$cavity/0/p")
[ -n "$p_end" ] || failed "no pressure read from $cavity/0.5/p"

check_cavity_vtk() {  # the internal mesh and the two patches foamToVTK writes
    block "$1" 882 400 800 shown
    block movingWall 42 20 20
    block fixedWalls 122 60 60
}
if list "$cavity/VTK/cavity_100.vtm"; then
    check_cavity_vtk internal
    expect_range internal cell p "$p_end"
fi
if list "$cavity/VTK-ascii/cavity_100.vtm"; then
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
# The legacy files' index: OpenFOAM v1912 names its files "_0", "_20" ...
# (no case name, no extension), so there it cannot be read; it must say so
# in one line naming the index.
series=$cavity/VTK-legacy/cavity.vtk.series
first=$(sed -n 's/.*"name" *: *"\([^"]*\)".*/\1/p' "$series" | head -1)
if [ -f "$cavity/VTK-legacy/$first" ]; then
    list --step 5 "$series" && block cavity_100 882 400 880 && expect_range cavity_100 cell p "$p_end"
else
    timeout 300 "$engine" --list "$series" > "$work/list" 2> "$work/err"
    status=$?
    [ $status -eq 1 ] && [ "$(grep -c . "$work/err")" -eq 1 ] && grep -qF "$series" "$work/err" ||
        failed "engine --list $series (naming missing files): exit status $status, one line naming it expected: $(head -3 "$work/err")"
fi
for ensight in EnSight EnSight-ascii; do
    if list "$cavity/$ensight/cavity.case"; then
        block internalMesh 882 400 800 shown
        block movingWall 42 20 20
        block fixedWalls 122 60 60
        expect_range internalMesh cell p "$p_end"
    fi
    list --step 5 "$cavity/$ensight/cavity.case" && expect_range internalMesh cell p "$p_end"
    list --step 0 "$cavity/$ensight/cavity.case" && expect_range internalMesh cell p "$p_start"
done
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

# A case just meshed opens: its mesh whatever the initial fields hold
# (here a variable, "value uniform $Ulid;", that not every reader expands).
for input in "$work/cavity-mesh" "$work/cavity-mesh/cavity-mesh.foam"; do
    list "$input" && check_cavity_case
done

# ---- The backward-facing step: every patch as checkMesh counts it (faces,
# points); the volume's outer surface is all of them, so the case lists it
# hidden, and foamToVTK's .vtm (without the empty frontAndBack) leaves it
# the front and back faces.
pitz=$work/pitzDaily
if [ -d "$pitz" ]; then
    mesh_of() { awk -v k="$1:" '$1 == k { print $2; exit }' "$pitz/log.checkMesh"; }
    patches=$(awk '/Checking patch topology/ { f = 1; next } f && NF == 0 { exit } f && $2 ~ /^[0-9]+$/ { print $1, $2, $3 }' \
        "$pitz/log.checkMesh")
    p_points=$(mesh_of points) p_cells=$(mesh_of cells)
    p_surface=$(awk '{ s += $2 } END { print s }' <<< "$patches")
    inner=$(awk '$1 == "internal" && $2 == "faces:" { print $3; exit }' "$pitz/log.checkMesh")
    [ $(($(mesh_of faces) - inner)) = "$p_surface" ] ||
        failed "pitzDaily: checkMesh's faces less internal faces ($(mesh_of faces) - $inner) differ from its patches' $p_surface"
    empty=$(awk '$1 == "frontAndBack" { print $2 }' <<< "$patches")
    p_pitz=$(written_range "$pitz/20/p")
    [ "$(grep -c . <<< "$patches")" -eq 5 ] || failed "checkMesh lists $(grep -c . <<< "$patches") patches of pitzDaily, 5 expected"
    for input in "$pitz" "$pitz/pitzDaily.foam"; do
        if list "$input"; then
            block internalMesh "$p_points" "$p_cells" "$p_surface" hidden
            while read -r name faces points; do block "$name" "$points" "$faces" "$faces"; done <<< "$patches"
            expect_range internalMesh cell p "$p_pitz"
        fi
    done
    if list "$pitz/VTK/pitzDaily_20.vtm"; then
        block internal "$p_points" "$p_cells" "$empty" shown
        while read -r name faces points; do
            [ "$name" = frontAndBack ] || block "$name" "$points" "$faces" "$faces"
        done <<< "$patches"
        expect_range internal cell p "$p_pitz"
    fi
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
# boundary_faces.py on the ASCII legacy form of the same split.  The patches
# are written whole and still cover the volume: it is hidden, or its split
# faces would lie on the patches' polygons.
read -r d_points d_cells d_faces < <(python3 "$here/boundary_faces.py" "$poly/VTK-ascii-legacy-poly-decomp/poly_4.vtk")
[ "$d_points" = $((points + polyhedra)) ] || failed "-poly-decomp: $d_points points, $points + $polyhedra expected"
if list "$poly/VTK-poly-decomp/poly_4.vtm"; then
    block internal "$d_points" "$d_cells" "$d_faces" hidden
    block movingWall "$lid_points" "$lid" "$lid"
    block fixedWalls "$walls_points" "$walls" "$walls"
fi

# ---- The decomposed case (processor0/, processor1/, no time folder of its
# own): every patch and cell once, however the pieces are listed.
decomposed=$work/poly-decomposed
for input in "$decomposed" "$decomposed/poly-decomposed.foam"; do
    if list "$input"; then
        [ "$(total 'internal(Mesh)?' cells)" = "$cells" ] || failed "$label: $(total 'internal(Mesh)?' cells) cells, $cells expected"
        [ "$(total movingWall faces)" = "$lid" ] || failed "$label: $(total movingWall faces) movingWall faces, $lid expected"
        [ "$(total fixedWalls faces)" = "$walls" ] || failed "$label: $(total fixedWalls faces) fixedWalls faces, $walls expected"
    fi
done

# ---- One step from the case to a picture, without a display.
picture=$work/cavity.png
if timeout 300 "$engine" --output "$picture" --size 320x240 "$cavity/cavity.foam" > "$work/log" 2>&1; then
    kind=$(identify -format '%m %w %h' "$picture" 2> /dev/null)
    [ "$kind" = "PNG 320 240" ] || failed "engine --output: $picture is '$kind', a 320x240 PNG expected"
    colours=$(convert "$picture" -format %k info: 2> /dev/null)
    [ "${colours:-0}" -gt 16 ] || failed "engine --output: $picture has ${colours:-no} colours (a coloured field expected)"
else
    failed "engine --output $picture: $(tail -3 "$work/log")"
fi
# SOLVER_KEEP=DIR keeps the picture to look at.
if [ -n "${SOLVER_KEEP:-}" ] && [ -f "$picture" ]; then cp "$picture" "$SOLVER_KEEP/"; fi
exit $fail
