#!/usr/bin/env bash
# The window's change of scale, tested in the window's own process (dpichange_test.cpp) under
# Wine, on an Xvfb with a window manager.
#
# Usage: dpichange_test.sh TEST_PROGRAM
# Exit status: the test program's; 77 skipped (a tool missing).
set -u

program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_common.sh"

# Through a file, as wine_output does, with a bound of its own.
status=0
timeout 120 "$wine" "$program" >"$work/output" 2>&1 </dev/null || status=$?
cat "$work/output"
[ "$status" -ne 124 ] || echo "FAIL: the test program did not end within two minutes"
exit "$status"
