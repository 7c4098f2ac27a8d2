# Sourced by the scripts that run the programs as on a machine without a
# display: no display variables, a scratch directory $out removed at exit,
# and check, which reports a condition that does not hold, sets fail and
# goes on.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
unset DISPLAY QT_QPA_PLATFORM WAYLAND_DISPLAY
fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }
