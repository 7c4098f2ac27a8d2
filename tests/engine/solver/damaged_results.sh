#!/usr/bin/env bash
# Damaged copies of real result files (OpenFOAM's cavity and polyhedral
# case through foamToVTK: legacy binary and ASCII .vtk, inline binary XML
# .vtu and .vtp), made by damage.py, each through `engine --list` as a
# process of its own.  None may take the engine down or hang it: a copy the
# reader refuses ends with exit status 1 and one line on stderr naming the
# file.  A copy cut short must be refused; one stating a huge size must be
# refused or, where the reader has no use for that size, read exactly as
# the original; one with bytes overwritten may still read (a changed
# coordinate is a valid file).
# Peak memory (the engine and its reading child) stays under a bound.
# Exit 77 where OpenFOAM is missing.
#   damaged_results.sh ENGINE [COPIES_PER_FILE]
set -u
engine=$1 flips=${2:-12}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_foam_cases.sh" "$work/cases" > "$work/make.log"
made=$?
[ $made -eq 0 ] || { cat "$work/make.log"; exit $made; }
fail=0
failed() { echo "FAILED: $*"; fail=1; }

# The reader's limits, small enough that a file asking for absurd sizes
# meets them quickly; the bound on the peak is the limit with room for the
# engine itself (more under AddressSanitizer, whose shadow memory counts).
export ENGINE_MEMORY_MB=${ENGINE_MEMORY_MB:-1024} ENGINE_TIMEOUT=${ENGINE_TIMEOUT:-60}
bound_kb=$(((ENGINE_MEMORY_MB + 1024) * 1024))

mkdir -p "$work/copies"
python3 "$here/damage.py" "$work/copies" "$flips" \
    "$work/cases/cavity/VTK-legacy/cavity_100.vtk" \
    "$work/cases/cavity/VTK-ascii-legacy/cavity_100.vtk" \
    "$work/cases/cavity/VTK/cavity_100/internal.vtu" \
    "$work/cases/cavity/VTK/cavity_100/boundary/movingWall.vtp" \
    "$work/cases/poly/VTK/poly_4/internal.vtu" \
    "$work/cases/poly/VTK-legacy/poly_4.vtk" > "$work/copies.txt" || exit 1

# A listing without the block names (which follow the file names).
unnamed() { sed -E 's/^[^ ][^:]*: /: /' "$1"; }

declare -A refused read_fine
while read -r kind copy source; do
    python3 "$here/peak.py" "$work/rss" timeout -k 10 $((ENGINE_TIMEOUT + 60)) \
        "$engine" --list "$copy" > "$work/out" 2> "$work/err"
    status=$?
    peak=$(tail -1 "$work/rss")
    name=$(basename "$copy")
    case $status in
        0)
            read_fine[$kind]=$((${read_fine[$kind]:-0} + 1))
            if [ "$kind" = huge ]; then
                "$engine" --list "$source" > "$work/original" 2> /dev/null
                cmp -s <(unnamed "$work/out") <(unnamed "$work/original") ||
                    failed "$name: read without a word, and not as the original: $(diff <(unnamed "$work/out") <(unnamed "$work/original") | head -4)"
            elif [ "$kind" = cut ]; then
                failed "$name: read without a word, but it is cut short: $(head -2 "$work/out")"
            fi
            ;;
        1)
            refused[$kind]=$((${refused[$kind]:-0} + 1))
            lines=$(grep -c . "$work/err")
            [ "$lines" -eq 1 ] || failed "$name: $lines lines on stderr, one expected: $(head -5 "$work/err")"
            grep -qF "$copy" "$work/err" || failed "$name: the message does not name the file: $(head -2 "$work/err")"
            ;;
        126 | 127) failed "$name: the engine could not be run: $(head -1 "$work/err")" ;;
        124 | 137) failed "$name: the engine hung (killed after $((ENGINE_TIMEOUT + 60)) s)" ;;
        *) failed "$name: exit status $status (a crash is > 128): $(head -3 "$work/err")" ;;
    esac
    [ -n "$peak" ] && [ "$peak" -gt "${highest:-0}" ] 2> /dev/null && highest=$peak
    if [ -n "$peak" ] && [ "$peak" -gt "$bound_kb" ] 2> /dev/null; then
        failed "$name: peak memory $((peak / 1024)) MB, bound $((bound_kb / 1024)) MB"
    fi
done < "$work/copies.txt"
for kind in cut huge flip; do
    echo "$kind: ${refused[$kind]:-0} refused, ${read_fine[$kind]:-0} read"
done
echo "highest peak memory: $((${highest:-0} / 1024)) MB (bound $((bound_kb / 1024)) MB)"
exit $fail
