# Shared by the tests on a real X server: a work folder (session.sh), an Xvfb of the test's own
# that picks a free display itself, and the window manager openbox, which frames windows and
# turns Alt+F4 into a close request; everything the test started is stopped when it ends.
# shellcheck shell=bash
#
# Usage: source xsession.sh NAME TOOL...
#   NAME names the work folder; each TOOL (besides Xvfb, openbox and xprop) must be installed,
#   or the test exits 77.  xvfb_screen (size and depth) may be set before; session_cleanup,
#   where the test defines it, runs first when the test ends.
# Sets: work, pids (the test adds the processes it starts), DISPLAY.  Defines fail.

session_name=$1
shift
source "$(dirname "${BASH_SOURCE[0]}")/session.sh" "$session_name" Xvfb openbox xprop "$@"

fail() {
    echo "FAIL: $*"
    [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
    exit 1
}

# start_x: the X server and the window manager; fails where either does not answer by the
# deadline.  On a loaded machine both can take many seconds to come up.
start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-800x480x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    while ((SECONDS < x_deadline)); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    [ -s "$work/display" ] || return 1
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    pids+=("$openbox_pid")
    while ((SECONDS < x_deadline)); do
        xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && return 0
        kill -0 "$openbox_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A display that goes away (another X server on the machine taking it over, say) is given up
# for a new one while the bound lasts.  What the test started itself and does not come is a
# failure, never a skip.
x_bound=60
x_deadline=$((SECONDS + x_bound))
x_up=false
while ((SECONDS < x_deadline)); do
    start_x && x_up=true && break
    kill "${openbox_pid:-}" "${xvfb_pid:-}" 2>/dev/null
    wait 2>/dev/null
    sleep 0.2
done
$x_up || fail "no X server with a window manager answered within $x_bound seconds: $(cat "$work/xvfb.log" "$work/openbox.log")"
