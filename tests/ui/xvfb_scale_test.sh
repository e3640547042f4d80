#!/bin/bash
# The window section at a fractional scale: at 1.5 on a screen of 1024 x 768 the keys carry
# the screen's size in device pixels, "(1024x768)", and the window's frame rectangle is kept
# to the device pixel, so the window comes back exactly where it was.
#
# Usage: xvfb_scale_test.sh PROGRAM WINDOW_MODULE
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

program=$1
module=$2
xvfb_screen=1024x768x24
source "$(dirname "$0")/xvfb_common.sh"
export QT_SCALE_FACTOR=1.5

ini=$work/kasa/vycisti.INI
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=1\r\n' >"$ini"

stored() {
    sed -n "s/^$1=\(.*\)\r\?$/\1/p" "$ini" | tr -d '\r' | head -n 1
}

start_program
first=$(client_position)
frame=$(outer_rect)
close_program
grep -q '^NormPos(1024x768)=' "$ini" || fail "no key for a screen of 1024x768: $(cat "$ini")"
grep -q '^MinMaxPos(1024x768)=' "$ini" || fail "no MinMaxPos for a screen of 1024x768: $(cat "$ini")"
[ "$(stored 'NormPos(1024x768)')" = "$frame" ] || fail "NormPos $(stored 'NormPos(1024x768)'), the frame was $frame"
[ "$(stored PixelsPerInch)" = 144 ] || fail "PixelsPerInch $(stored PixelsPerInch), wanted 144"

# A place that is no whole number of logical pixels: the window comes back to it exactly.
sed -i 's/^NormPos\(([0-9x]*)\)\?=.*/NormPos\1=301,203,679,336\r/' "$ini"
for cycle in 1 2; do
    start_program
    client_position >/dev/null
    [ "$(outer_rect | cut -d, -f1,2)" = 301,203 ] || fail "start $cycle: the frame at $(outer_rect), wanted 301,203"
    close_program
    [ "$(stored NormPos | cut -d, -f1,2)" = 301,203 ] || fail "start $cycle saved NormPos $(stored NormPos)"
done
echo "NormPos(1024x768)=$frame at a scale of 1.5; an odd place kept: $(stored NormPos)"
echo "PASS"
