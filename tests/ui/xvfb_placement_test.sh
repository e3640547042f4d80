#!/bin/bash
# The window section with a real window manager: a window moved by the operator comes back
# to the same place on the next start, and a stored maximised state is asked of the window
# manager again.
#
# Usage: xvfb_placement_test.sh PROGRAM WINDOW_MODULE
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

program=$1
module=$2
source "$(dirname "$0")/xvfb_common.sh"

ini=$work/kasa/vycisti.INI
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=1\r\n' >"$ini"

# The client area's place on the screen.
client_position() {
    xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        END { print x "," y }'
}

stored() {
    sed -n "s/^$1=\(.*\)\r\?$/\1/p" "$ini" | tr -d '\r' | head -n 1
}

# First start: centred; the operator moves the window and closes it.
start_program
xdotool windowmove --sync "$window" 137 91 || fail "cannot move the window"
sleep 0.3
moved=$(client_position)
close_program
saved=$(stored NormPos)
[ -n "$saved" ] || fail "no NormPos saved: $(cat "$ini")"
[ "$(stored ShowCmd)" = 1 ] || fail "ShowCmd $(stored ShowCmd), wanted 1"
head -c 29 "$ini" | grep -q $'^\\[MySql\\]\r\nIP=127.0.0.1\r\nPort=1\r\n' || fail "the [MySql] section changed: $(cat "$ini")"
echo "moved to $moved, saved NormPos=$saved"

# Second start: the same place, and the same placement saved again.
start_program
sleep 0.3
again=$(client_position)
[ "$again" = "$moved" ] || fail "the window came back at $again, wanted $moved"
close_program
[ "$(stored NormPos)" = "$saved" ] || fail "NormPos $(stored NormPos) after the second start, wanted $saved"
echo "came back at $again"

# A stored maximised state is asked of the window manager, and kept.
sed -i 's/^ShowCmd=.*/ShowCmd=3\r/' "$ini"
start_program
state=$(xprop -id "$window" _NET_WM_STATE)
case $state in
*_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* | *_NET_WM_STATE_MAXIMIZED_HORZ*_NET_WM_STATE_MAXIMIZED_VERT*) ;;
*) fail "the window was not maximised: $state" ;;
esac
close_program
[ "$(stored ShowCmd)" = 3 ] || fail "ShowCmd $(stored ShowCmd) after a maximised start, wanted 3"
# Its normal place is kept; the frame of a window never shown normally is not known, so only
# the place's corner is compared.
[ "$(stored NormPos | cut -d, -f1,2)" = "$(echo "$saved" | cut -d, -f1,2)" ] ||
    fail "the maximised window lost its normal place: $(stored NormPos), was $saved"
echo "maximised: $state"
echo "PASS"
