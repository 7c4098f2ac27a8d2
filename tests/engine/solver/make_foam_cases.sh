#!/usr/bin/env bash
# Makes real solver output in OUTDIR, converted the ways users convert it:
#   cavity/   the icoFoam lid-driven cavity tutorial (20x20x1 hexes), run to t = 0.5
#   cavity-mesh/ the same meshed but not run, a variable in its 0/U
#   pitzDaily/ the simpleFoam backward-facing step tutorial, 20 iterations
#             (foamToVTK's default and a .foam file only; left out where
#             the tutorial is missing)
#   poly/     a 4x4x4 block turned into its dual (polyhedral cells) with a
#             few icoFoam steps on it, and poly-decomposed/, the same case split
#             in two by decomposePar with no reconstructed time left
# each with foamToVTK (its default XML, -legacy binary and ASCII; cavity/
# also -ascii XML, poly/ -poly-decomp XML and ASCII legacy), foamToEnsight
# (cavity/ also -ascii)
# and a .foam file in the case folder.  Exit 77 where OpenFOAM or the
# cavity tutorial cannot be found.
#   make_foam_cases.sh OUTDIR
set -u
out=$1
mkdir -p "$out" || exit 1

rc=""
for candidate in "${WM_PROJECT_DIR:-/nonexistent}/etc/bashrc" /usr/lib/openfoam/openfoam*/etc/bashrc \
                 /usr/share/openfoam/etc/bashrc /opt/openfoam*/etc/bashrc; do
    if [ -f "$candidate" ]; then rc=$candidate; break; fi
done
if [ -z "$rc" ]; then
    echo "skipped: OpenFOAM is not installed (no etc/bashrc found)"
    exit 77
fi
tutorial=""
for candidate in /usr/share/doc/openfoam-examples/examples /usr/share/openfoam/tutorials \
                 /usr/lib/openfoam/openfoam*/tutorials "${FOAM_TUTORIALS:-/nonexistent}"; do
    if [ -d "$candidate/incompressible/icoFoam/cavity/cavity/system" ]; then
        tutorial=$candidate/incompressible/icoFoam/cavity/cavity
        break
    fi
done
if [ -z "$tutorial" ]; then
    echo "skipped: the icoFoam cavity tutorial is not installed (openfoam-examples)"
    exit 77
fi

# One OpenFOAM command in a case folder, in the environment OpenFOAM's own
# bashrc sets up (kept out of this shell: the engine runs without it).
foam() {
    local dir=$1 log=$2
    shift 2
    if ! (set +u; source "$rc" > /dev/null 2>&1; cd "$dir" && "$@") > "$dir/log.$log" 2>&1; then
        echo "FAILED: $* in $dir (log: $(tail -3 "$dir/log.$log"))"
        return 1
    fi
}
# The usual conversions of a finished case.
convert() {
    local dir=$1
    foam "$dir" foamToVTK foamToVTK &&
    foam "$dir" foamToVTK-legacy foamToVTK -legacy -name VTK-legacy &&
    foam "$dir" foamToVTK-ascii-legacy foamToVTK -legacy -ascii -name VTK-ascii-legacy &&
    foam "$dir" foamToEnsight foamToEnsight &&
    touch "$dir/$(basename "$dir").foam"
}

# The cavity as the tutorial has it.
cp -r "$tutorial" "$out/cavity" && chmod -R u+w "$out/cavity" || exit 1
find "$out/cavity" -name '*.gz' -exec gunzip {} +  # Debian compresses the larger example files
foam "$out/cavity" blockMesh blockMesh || exit 1
# The meshed cavity before any run, its lid velocity given the way many
# tutorials give it: a variable of the field file ("value uniform $Ulid;").
cp -r "$out/cavity" "$out/cavity-mesh" || exit 1
sed -i -e 's/^dimensions/Ulid (1 0 0);\n\ndimensions/' -e 's/uniform (1 0 0);/uniform $Ulid;/' "$out/cavity-mesh/0/U" || exit 1
grep -q 'uniform \$Ulid;' "$out/cavity-mesh/0/U" || { echo "FAILED: no variable put in cavity-mesh/0/U"; exit 1; }
touch "$out/cavity-mesh/cavity-mesh.foam"
foam "$out/cavity" icoFoam icoFoam || exit 1
convert "$out/cavity" || exit 1
foam "$out/cavity" foamToVTK-ascii foamToVTK -ascii -name VTK-ascii || exit 1
foam "$out/cavity" foamToEnsight-ascii foamToEnsight -ascii -name EnSight-ascii || exit 1

# The simpleFoam backward-facing step (a graded multi-block 2D mesh), its
# first 20 iterations.
pitz=$(dirname "$(dirname "$(dirname "$tutorial")")")/simpleFoam/pitzDaily
if [ -d "$pitz/system" ]; then
    cp -r "$pitz" "$out/pitzDaily" && chmod -R u+w "$out/pitzDaily" || exit 1
    find "$out/pitzDaily" -name '*.gz' -exec gunzip {} +
    sed -i -e 's/^endTime .*/endTime 20;/' -e 's/^writeInterval .*/writeInterval 10;/' \
        "$out/pitzDaily/system/controlDict" || exit 1
    foam "$out/pitzDaily" blockMesh blockMesh || exit 1
    foam "$out/pitzDaily" simpleFoam simpleFoam || exit 1
    foam "$out/pitzDaily" checkMesh checkMesh || exit 1
    foam "$out/pitzDaily" foamToVTK foamToVTK || exit 1
    touch "$out/pitzDaily/pitzDaily.foam"
fi

# A closed box, its dual mesh (cells around the box's points: polyhedra
# wherever the box's boundary bends them), then a few icoFoam steps with a
# moving lid.
poly=$out/poly
mkdir -p "$poly/0" "$poly/constant" "$poly/system" || exit 1
cp "$out/cavity/constant/transportProperties" "$poly/constant/" || exit 1
cp "$out/cavity/system/fvSchemes" "$out/cavity/system/fvSolution" "$poly/system/" || exit 1
sed -e 's/^endTime .*/endTime 0.02;/' -e 's/^writeInterval .*/writeInterval 2;/' \
    "$out/cavity/system/controlDict" > "$poly/system/controlDict" || exit 1
header() { printf 'FoamFile { version 2.0; format ascii; class %s; object %s; }\n' "$1" "$2"; }
{
    header dictionary blockMeshDict
    cat <<'DICT'
convertToMeters 0.1;
vertices ( (0 0 0) (1 0 0) (1 1 0) (0 1 0) (0 0 1) (1 0 1) (1 1 1) (0 1 1) );
blocks ( hex (0 1 2 3 4 5 6 7) (4 4 4) simpleGrading (1 1 1) );
boundary
(
    movingWall { type wall; faces ( (3 7 6 2) ); }
    fixedWalls { type wall; faces ( (0 4 7 3) (2 6 5 1) (1 5 4 0) (0 3 2 1) (4 5 6 7) ); }
);
DICT
} > "$poly/system/blockMeshDict"
{
    header volVectorField U
    cat <<'DICT'
dimensions [0 1 -1 0 0 0 0];
internalField uniform (0 0 0);
boundaryField
{
    movingWall { type fixedValue; value uniform (1 0 0); }
    fixedWalls { type noSlip; }
}
DICT
} > "$poly/0/U"
{
    header volScalarField p
    cat <<'DICT'
dimensions [0 2 -2 0 0 0 0];
internalField uniform 0;
boundaryField
{
    movingWall { type zeroGradient; }
    fixedWalls { type zeroGradient; }
}
DICT
} > "$poly/0/p"
{
    header dictionary decomposeParDict
    cat <<'DICT'
numberOfSubdomains 2;
method simple;
coeffs { n (2 1 1); }
DICT
} > "$poly/system/decomposeParDict"
foam "$poly" blockMesh blockMesh || exit 1
foam "$poly" polyDualMesh polyDualMesh 60 -overwrite || exit 1
foam "$poly" icoFoam icoFoam || exit 1
foam "$poly" checkMesh checkMesh || exit 1
foam "$poly" foamToVTK-poly-decomp foamToVTK -poly-decomp -name VTK-poly-decomp || exit 1
foam "$poly" foamToVTK-ascii-legacy-poly-decomp foamToVTK -legacy -ascii -poly-decomp \
    -name VTK-ascii-legacy-poly-decomp || exit 1
convert "$poly" || exit 1

# The same case decomposed, as a parallel run leaves it: processor*/ folders
# and no time folder of its own.
decomposed=$out/poly-decomposed
mkdir -p "$decomposed" || exit 1
cp -r "$poly/0" "$poly/constant" "$poly/system" "$decomposed/" || exit 1
for t in "$poly"/0.*; do cp -r "$t" "$decomposed/"; done
foam "$decomposed" decomposePar decomposePar -time 0: || exit 1
rm -rf "$decomposed/0" "$decomposed"/0.*
touch "$decomposed/poly-decomposed.foam"
exit 0
