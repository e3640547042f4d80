#!/bin/bash
# One real window: the built program, copied into a folder of its own with a settings file
# that points at no server, started as a user starts it, on an X server of the test's own
# with a window manager.  The window is found by its title, its client area measured, a
# screenshot kept, and the window closed with Alt+F4; the program must then end with 0.
# The same again at a scale of 1.5, where the client area is 564 x 168.
#
# Usage: xvfb_window_test.sh PROGRAM WINDOW_MODULE ARTEFACT_FOLDER
# Exit status: 0 passed, 1 failed, 77 skipped (no Xvfb, openbox, xdotool, xprop, xwininfo or import).
set -u

program=$1
module=$2
artefacts=$3

source "$(dirname "$0")/xvfb_common.sh" import

printf '[MySql]\nIP=127.0.0.1\nPort=1\n' >"$work/kasa/vycisti.INI"
mkdir -p "$artefacts"

# Starts the program, finds its window, checks the client size, then closes the window
# and checks the exit status.  $1: the client size wanted; $2: a screenshot to keep, or "".
check_window() {
    local wanted=$1 screenshot=$2
    start_program
    local size
    size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    [ "$size" = "$wanted" ] || fail "client area $size, wanted $wanted"
    echo "window $window: client area $size"
    # A close button only, as the window asks the window manager (Motif hints: functions
    # close 32, minimise 8, maximise 16; decorations minimise 32, maximise 64).
    local hints functions decorations
    hints=$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/^.*= //')
    IFS=', ' read -r _ functions decorations _ <<<"$hints"
    [ -n "$decorations" ] || fail "the window asks for no decorations of its own"
    (((functions & 32) != 0 && (functions & 24) == 0 && (decorations & 96) == 0)) ||
        fail "the window asks for more than a close button: $hints"

    if [ -n "$screenshot" ]; then
        sleep 0.5 # let the window manager draw the frame
        import -window root "$screenshot" || fail "no screenshot"
        echo "screenshot: $screenshot"
    fi

    close_program
}

check_window 376x112 "$artefacts/window.png"
QT_SCALE_FACTOR=1.5 check_window 564x168 ""
echo "PASS"
