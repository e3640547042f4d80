# Shared by the tests on a real X server: an Xvfb of the test's own with a window manager,
# and the built program copied into a folder of its own.
# shellcheck shell=bash
#
# Expects: program, module (the built files); xvfb_screen, the screen's size and depth, may
# be set.  Sets: work, DISPLAY.  Exits 77 where a tool is missing.

for tool in Xvfb openbox xdotool xprop xwininfo "$@"; do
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

# start_x: an X server that picks a free display itself and tells its number, with the
# window manager, which frames the window and turns Alt+F4 into a close request.  Fails
# where either does not answer; on a busy machine both can take a while to come up.
start_x() {
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 "${xvfb_screen:-800x480x24}" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || return 1
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    pids+=("$openbox_pid")
    for _ in $(seq 300); do
        xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW && return 0
        kill -0 "$openbox_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# A display that goes away (another X server on the machine taking it over, say) is given up
# for a new one, a few times.
x_up=false
for _ in 1 2 3; do
    start_x && x_up=true && break
    kill "${openbox_pid:-}" "${xvfb_pid:-}" 2>/dev/null
    wait 2>/dev/null
done
$x_up || fail "no X server with a window manager came up: $(cat "$work/xvfb.log" "$work/openbox.log")"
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
