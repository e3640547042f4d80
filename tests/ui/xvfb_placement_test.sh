#!/bin/bash
# The window section with a real window manager: an unmoved window saves the same place on
# every start and close, its frame included; a window moved by the operator comes back to the
# same place on the next start; a place stored off every screen opens the window fully
# visible; a stored maximised state is asked of the window manager again.
#
# Usage: xvfb_placement_test.sh PROGRAM WINDOW_MODULE
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

program=$1
module=$2
source "$(dirname "$0")/xvfb_common.sh"

ini=$work/kasa/vycisti.INI
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=1\r\n' >"$ini"

stored() {
    sed -n "s/^$1=\(.*\)\r\?$/\1/p" "$ini" | tr -d '\r' | head -n 1
}

# Twenty starts and closes of a window nobody moves: one NormPos, the window's outer rectangle,
# and the client area at one place on every start.
start_program
first=$(client_position)
frame=$(outer_rect)
close_program
first_saved=$(stored NormPos)
[ "$first_saved" = "$frame" ] || fail "NormPos $first_saved, but the window's frame was $frame"
for cycle in $(seq 2 20); do
    start_program
    place=$(client_position)
    [ "$place" = "$first" ] || fail "start $cycle: the client area at $place, wanted $first"
    close_program
    [ "$(stored NormPos)" = "$first_saved" ] || fail "start $cycle saved NormPos $(stored NormPos), wanted $first_saved"
done
echo "20 starts: client area at $first, NormPos=$first_saved"

# A place stored off every screen, as after a second monitor is unplugged: the window opens
# fully visible on the screen.
sed -i 's/^NormPos\(([0-9x]*)\)\?=.*/NormPos\1=3000,2000,3378,2133\r/' "$ini"
start_program
client_position >/dev/null
IFS=, read -r left top right bottom <<<"$(outer_rect)"
((left >= 0 && top >= 0 && right <= 800 && bottom <= 480)) ||
    fail "the window stored off the screen opened at $left,$top,$right,$bottom"
close_program
echo "stored off the screen, opened at $left,$top,$right,$bottom"

# The operator moves the window and closes it.
start_program
client_position >/dev/null
xdotool windowmove --sync "$window" 137 91 || fail "cannot move the window"
moved=$(client_position)
close_program
saved=$(stored NormPos)
[ -n "$saved" ] || fail "no NormPos saved: $(cat "$ini")"
[ "$(stored ShowCmd)" = 1 ] || fail "ShowCmd $(stored ShowCmd), wanted 1"
head -c 29 "$ini" | grep -q $'^\\[MySql\\]\r\nIP=127.0.0.1\r\nPort=1\r\n' || fail "the [MySql] section changed: $(cat "$ini")"
echo "moved to $moved, saved NormPos=$saved"

# Second start: the same place, and the same placement saved again.
start_program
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
