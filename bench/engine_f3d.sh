#!/usr/bin/env bash
# One step from a result file to a picture, side by side with F3D, the
# quick-look viewer users reach for: the same 2,000,000-triangle .vtp
# (written by VTK's own writer, coloured by its point scalar "p") rendered
# to a 1920x1080 PNG, several runs each, then the ratio engine / F3D of the
# median wall time and of the median CPU time (user + system, the engine's
# reading child included).  Also the engine's read + surface of a 1,000,000
# cell .vtu (`engine --list`) against VTK alone doing the same in one
# process (engine_f3d_data --read: its reader and vtkDataSetSurfaceFilter).  Not part of CI: it needs f3d, Xvfb and a
# quiet machine; on a shared one trust the CPU ratio over the wall one.
#   bench/engine_f3d.sh ENGINE [RUNS] [WORKDIR]
# WORKDIR keeps the data (made once) and the last pictures to look at.
set -u
engine=$(realpath "$1") runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
work=${3:-$(mktemp -d)}
mkdir -p "$work"
command -v f3d > /dev/null || { echo "f3d is not installed"; exit 1; }
command -v Xvfb > /dev/null || { echo "Xvfb is not installed"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)"; exit 1; }

if [ ! -x "$work/engine_f3d_data" ] || [ "$here/engine_f3d_data.cpp" -nt "$work/engine_f3d_data" ]; then
    vtk=/usr/include/vtk-9.1
    g++ -std=c++17 -O2 -I"$vtk" -o "$work/engine_f3d_data" "$here/engine_f3d_data.cpp" \
        -lvtkFiltersSources-9.1 -lvtkFiltersCore-9.1 -lvtkIOXML-9.1 -lvtkCommonExecutionModel-9.1 \
        -lvtkFiltersGeometry-9.1 -lvtkCommonDataModel-9.1 -lvtkCommonCore-9.1 || exit 1
fi
if [ ! -s "$work/sphere.vtp" ] || [ ! -s "$work/box.vtu" ]; then
    "$work/engine_f3d_data" "$work" || exit 1
fi

# runs LABEL COMMAND...: RUNS runs, each "wall user sys" into $work/LABEL.times.
timed() {
    local label=$1 i
    shift
    : > "$work/$label.times"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -a -o "$work/$label.times" -f "%e %U %S" "$@" > "$work/$label.log" 2>&1 ||
            { echo "$label failed: $(tail -3 "$work/$label.log")"; exit 1; }
    done
}
# median LABEL COLUMN: the median wall time (COLUMN wall) or CPU time (cpu).
median() {
    awk -v c="$2" '/^[0-9.]+ [0-9.]+ [0-9.]+$/ { print (c == "wall" ? $1 : $2 + $3) }' "$work/$1.times" |
        sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# The engine renders without a display; F3D needs an X server: one Xvfb for
# all its runs, so that the server's start is not counted.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
timed engine "$engine" --output "$work/engine.png" --size 1920x1080 "$work/sphere.vtp"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2> /dev/null' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(tail -2 "$work/xvfb.log")"; exit 1; }
DISPLAY=:$(head -1 "$work/display") timed f3d f3d --output "$work/f3d.png" --resolution 1920,1080 --scalars "$work/sphere.vtp"
timed list "$engine" --list "$work/box.vtu"
timed vtk "$work/engine_f3d_data" --read "$work/box.vtu"

printf '2M-triangle .vtp to a 1920x1080 PNG, median of %d runs:\n' "$runs"
printf '  engine  %6.2f s wall  %6.2f s CPU\n' "$(median engine wall)" "$(median engine cpu)"
printf '  f3d     %6.2f s wall  %6.2f s CPU\n' "$(median f3d wall)" "$(median f3d cpu)"
awk -v ew="$(median engine wall)" -v fw="$(median f3d wall)" -v ec="$(median engine cpu)" -v fc="$(median f3d cpu)" \
    'BEGIN { printf "  ratio engine / f3d: %.2fx wall, %.2fx CPU (goal <= 1.0x)\n", ew / fw, ec / fc }'
printf '1M-cell .vtu read + surface, median of %d runs:\n' "$runs"
printf '  engine --list  %6.2f s wall  %6.2f s CPU\n' "$(median list wall)" "$(median list cpu)"
printf '  VTK alone      %6.2f s wall  %6.2f s CPU\n' "$(median vtk wall)" "$(median vtk cpu)"
awk -v ew="$(median list wall)" -v vw="$(median vtk wall)" -v ec="$(median list cpu)" -v vc="$(median vtk cpu)" \
    'BEGIN { printf "  ratio engine / VTK alone: %.2fx wall, %.2fx CPU\n", ew / vw, ec / vc }'
sed -n 1p "$work/list.log" | sed 's/^/  engine: /'
sed -n 1p "$work/vtk.log" | sed 's/^/  VTK:    /'
