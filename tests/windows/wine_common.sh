# Shared by the tests of the Windows build under Wine: an Xvfb of the test's own with a window
# manager (tests/support/xsession.sh), a Wine prefix made for the run, and windriver.exe to read
# and drive the windows.
# shellcheck shell=bash
#
# Expects: build (the folder of the built files).  Sets: work, DISPLAY, WINEPREFIX, wine.
# Exits 77 where a tool is missing.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# Our own prefix's server, with every program still running in it, goes first.
session_cleanup() {
    [ -n "${WINEPREFIX:-}" ] && timeout 20 "$wineserver" -k 2>/dev/null
}
xvfb_screen=${xvfb_screen:-1024x768x24}
source "$(dirname "${BASH_SOURCE[0]}")/../support/xsession.sh" wine "$wine" "$wineserver" "$@"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No offer to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
timeout 180 "$wine" wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
timeout 60 "$wineserver" -w

# wine_output PROGRAM ARGS...: a Windows program's output, bounded.  Through a file: the Wine
# server and its services, when this program starts them, keep its standard handles open,
# and a pipe would then never end.
wine_output() {
    local status=0
    timeout 60 "$wine" "$@" >"$work/output" 2>&1 </dev/null || status=$?
    cat "$work/output"
    return $status
}

# driver ARGS...: windriver.exe, bounded.
driver() {
    wine_output "$build/windriver.exe" "$@"
}

# start_in FOLDER PROGRAM [ARGS...]: a Windows program started in its folder, as a shortcut
# starts it; sets program_pid.
start_in() {
    local folder=$1
    shift
    (cd "$folder" && exec "$wine" "$@") >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
}

# wait_end STATUS: the program started last ends within a minute with that exit status.
wait_end() {
    for _ in $(seq 600); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
    wait "$program_pid"
    local status=$?
    [ "$status" -eq "$1" ] || fail "exit status $status, wanted $1"
}

# set_log_pixels DPI: the screen's pixels per inch for the programs started next.
set_log_pixels() {
    timeout 60 "$wineserver" -w
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
        fail "cannot set LogPixels"
    timeout 60 "$wineserver" -w
}
