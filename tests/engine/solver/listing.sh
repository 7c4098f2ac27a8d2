# Shared by the solver output checks (sourced): engine --list and its
# lines.  Needs $engine and $work; sets $fail.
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
        inside && index($0, want) == 1 { if (match($0, /\) [^,]*/)) print substr($0, RSTART + 2, RLENGTH - 2); exit }' "$work/list"
}
expect_range() {
    local got
    got=$(range "$1" "$2" "$3")
    [ "$got" = "$4" ] || failed "$label: $1's $2 field $3 spans '$got', $4 expected"
}

