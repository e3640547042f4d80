# Shared by the tests of the Linux window on a real X server (tests/support/xsession.sh: an
# Xvfb of the test's own with a window manager), and the built program copied into a folder of
# its own.
# shellcheck shell=bash
#
# Expects: program, module (the built files); xvfb_screen, the screen's size and depth, may
# be set.  Sets: work, DISPLAY.  Exits 77 where a tool is missing.

source "$(dirname "${BASH_SOURCE[0]}")/../support/xsession.sh" xvfb xdotool xwininfo "$@"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

mkdir "$work/kasa"
cp "$program" "$work/kasa/vycisti"
cp "$module" "$work/kasa/vycisti-window.so"

# start_program: the program started as a user starts it, without an argument; sets
# program_pid and window (the id of its visible window).
start_program() {
    (cd "$work/kasa" && exec ./vycisti) >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    # A search can fail on a window that goes away while it looks (the previous start's): it
    # is tried again until the bound.
    window=
    local deadline=$((SECONDS + 20))
    while [ -z "$window" ] && ((SECONDS < deadline)); do
        window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Údržba kasa$' 2>/dev/null | head -n 1)
        [ -n "$window" ] || sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled 'Údržba kasa'"
}

# close_program: Alt+F4 on the window; the program must end with exit status 0.
close_program() {
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || fail "cannot press Alt+F4"
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "the program did not end when its window was closed"
    wait "$program_pid"
    local status=$?
    [ "$status" -eq 0 ] || fail "exit status $status, wanted 0"
}

# The client area's place on the screen, once the window manager has framed the window and
# it stands still (two readings 0.1 s apart agree).
client_position() {
    local last="" now=""
    for _ in $(seq 50); do
        if xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '='; then
            now=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
                END { print x "," y }')
            [ "$now" = "$last" ] && break
            last=$now
        fi
        sleep 0.1
    done
    echo "$now"
}

# The window's outer rectangle, frame included, as left,top,right,bottom.
outer_rect() {
    local extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/^.*= //')
    xwininfo -id "$window" | awk -v e="$extents" '
        BEGIN { split(e, m, /, */) }
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 }
        END { print x - m[1] "," y - m[3] "," x + w + m[2] "," y + h + m[4] }'
}
