#!/usr/bin/env bash
# Runs the Windows program's quickest failing run many times under Wine, as the unattended
# tests start it (an X server for Wine's windows, one Wine server for all the runs): an empty
# day count, which ends the run before any connection.  Every run must end with status 2 and
# its one message; a run that ends otherwise is counted and its output kept.  Not part of the
# test suite: a few hundred runs take many minutes.
#
#   wine_exit_loop.sh BUILD_DIR [RUNS]
set -uo pipefail
build=$(cd "$1" && pwd)
runs=${2:-300}
wine=/usr/lib/wine/wine64
for tool in "$wine" Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/vycisti-exitloop.XXXXXX)
xvfb=
cleanup() {
    timeout 20 wineserver -k 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=$work/prefix
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
deadline=$((SECONDS + 60))
while [ ! -s "$work/display" ] && ((SECONDS < deadline)); do sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb named no display within 60 seconds"; exit 1; }
export DISPLAY=:$(cat "$work/display")
timeout 180 "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
timeout 20 wineserver -p >/dev/null 2>&1

program=$work/program
mkdir -p "$program"
cp "$build/vycisti.exe" "$build/libmySQL50.dll" "$program/"
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=9\r\n\r\n[TForm1]\r\nEdit1_Text=\r\n' >"$program/vycisti.INI"
want="vycisti: '' is not a valid integer value."

declare -A statuses=()
odd=0
for ((i = 1; i <= runs; i++)); do
    (cd "$program" && timeout 60 "$wine" "$program/vycisti.exe" ${LOOP_ARGS:---no-window} >"$work/out" 2>"$work/err")
    status=$?
    statuses[$status]=$((${statuses[$status]:-0} + 1))
    if [ "$status" -ne 2 ] || [ "$(tr -d '\r' <"$work/err")" != "$want" ]; then
        odd=$((odd + 1))
        echo "run $i: status $status, stderr: $(tr -d '\r' <"$work/err" | head -c 300)"
        cp "$work/err" "$work/err.$i"
    fi
done
for status in "${!statuses[@]}"; do
    echo "status $status: ${statuses[$status]} of $runs runs"
done
((odd == 0)) || { echo "FAIL: $odd of $runs runs ended otherwise"; exit 1; }
echo "all $runs runs ended with status 2 and their message"
