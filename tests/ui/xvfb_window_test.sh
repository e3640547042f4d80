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

for tool in Xvfb openbox xdotool xprop xwininfo import; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d /tmp/vycisti-xvfb.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -s "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"
    exit 1
}

# The X server picks a free display itself and tells its number.
Xvfb -displayfd 3 -screen 0 800x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The window manager frames the window and turns Alt+F4 into a close request.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

mkdir "$work/kasa"
cp "$program" "$work/kasa/vycisti"
cp "$module" "$work/kasa/vycisti-window.so"
printf '[MySql]\nIP=127.0.0.1\nPort=1\n' >"$work/kasa/vycisti.INI"
mkdir -p "$artefacts"

# Starts the program, finds its window, checks the client size, then closes the window
# and checks the exit status.  $1: the client size wanted; $2: a screenshot to keep, or "".
check_window() {
    local wanted=$1 screenshot=$2
    (cd "$work/kasa" && exec ./vycisti) >"$work/program.log" 2>&1 &
    local pid=$!
    pids+=("$pid")

    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Údržba kasa$' | head -n 1)
    [ -n "$window" ] || fail "no window titled 'Údržba kasa'"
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

    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || fail "cannot press Alt+F4"
    local status
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end when its window was closed"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "exit status $status, wanted 0"
}

check_window 376x112 "$artefacts/window.png"
QT_SCALE_FACTOR=1.5 check_window 564x168 ""
echo "PASS"
