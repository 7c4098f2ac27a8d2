#!/usr/bin/env bash
# Every program answers -h and --help with its usage on standard output and
# exit 0, and refuses an unknown option with one line naming it, the usage
# and exit 2: without a display, and without doing anything else (no file
# named after the option, no window).
#   program_options.sh DIR-OF-PROGRAMS
set -u
bin=$1
source "$(dirname "${BASH_SOURCE[0]}")/no_display.sh"
cd "$out" || exit 1

for program in viewer guiviewer engine makesample fontconvert makelogo; do
  [ -x "$bin/$program" ] || { [ "$program" = guiviewer ] && continue; echo "FAILED: no $bin/$program"; fail=1; continue; }
  for help in -h --help; do
    "$bin/$program" $help > stdout 2> stderr
    check test $? -eq 0
    check grep -qi "usage" stdout
    check test ! -s stderr
  done
  "$bin/$program" --bogus > stdout 2> stderr
  check test $? -eq 2
  check test "$(head -n 1 stderr)" = "$program: unknown option --bogus"
  check grep -qi "usage" stderr
  check test ! -s stdout
  # Nothing but the two logs was made.
  check test "$(ls -A | sort | tr '\n' ' ')" = "stderr stdout "
done

# The viewer's own usage line comes first, its program options after it.
"$bin/viewer" --help > stdout 2>&1
check test "$(head -n 1 stdout)" = "Usage: viewer [-h] [-n] [-r <port_num>] [-t] [-e] [viewer_state_file]"
check grep -q -- "--output FILE" stdout
"$bin/viewer" -x > stdout 2> stderr
check test $? -eq 2
check test "$(head -n 1 stderr)" = "viewer: unknown option -x"
exit $fail
