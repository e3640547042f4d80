#!/usr/bin/env bash
# What is Windows' own in the program's unattended run under Wine, against a MariaDB server of
# the test's own on 127.0.0.1: a start by cmd.exe, the client library's messages, a stop as Task
# Scheduler sends it, a settings file another program holds locked, and a folder with a Czech
# name.  The cases both programs share (the cutoff's boundaries, the statements the server
# sees, --dry-run, --timeout, ConnectTimeout and the list of nodes, unreadable settings, the
# exit statuses) are one table run against both: SharedRun in unattended_test.cpp
# (app.wine_shared_run in this tree).
#
#   wine_run_test.sh VYCISTI.EXE
#
# libmySQL50.dll is taken from beside the executable.  WINEPREFIX, where set to a prepared prefix, is used;
# otherwise the test makes one of its own.  Exits 77 where Wine or the server is missing.
set -uo pipefail
source "$(dirname "$0")/wine_prelude.sh" "$1" wine

# Wine makes windows only on a display: the hidden window that hears a scheduler's stop needs
# one.  Set before Wine's server starts, which keeps it.
# An X server the test starts itself must come, within a bound that holds on a loaded machine;
# only where Xvfb is not installed are the parts that need it left out.
have_display=0
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pids+=($!)
    x_deadline=$((SECONDS + 60))
    while ((SECONDS < x_deadline)); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "FAIL: Xvfb named no display within 60 seconds: $(cat "$work/xvfb.log")"; exit 1; }
    export DISPLAY=:$(cat "$work/display")
    have_display=1
fi
wine_prefix

# The server: a user of the program's own, over TCP, every statement in the general log.
sales_server "$work/db" --innodb-lock-wait-timeout=300
mysql_admin -e "grant process on *.* to kasa@'127.0.0.1';"

# The program's folder: the two files of the Windows build and the settings file.
settings=(Retries=0 ConnectTimeout=5)
program=$work/program
install_program "$program" "${settings[@]}"

# Rows on both sides of the cutoff, five days back: before it goes, on it stays.
cutoff=$(date -d '-5 days' +%F)
before=$(date -d "$cutoff -1 day" +%F)
fill() {
    sql "delete from kuchyne; delete from kuchynenap; delete from uctenkynakl;
        insert into kuchyne (datum, stul, nazev) values ('$before 23:59:59', '1', 'gone'),
            ('$cutoff 00:00:00', '1', 'kept'), (now(), '1', 'kept');
        insert into kuchynenap (datum, stul, nazev) values ('$before 00:00:00', '2', 'gone'),
            ('$before 12:00:00', '2', 'gone'), ('$cutoff 23:59:59', '2', 'kept');
        insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x'), (now(), 2, 'y');"
}
rows() { sql "select (select count(*) from kuchyne), (select count(*) from kuchynenap),
    (select count(*) from uctenkynakl)" | tr '\t' ' '; }
# The program's sessions in the general log: a session's Connect row names its user as
# "[kasa] @ ...", the rows after it as "kasa[kasa] @ ...".
program_log() {
    sql "select command_type, argument from mysql.general_log
        where user_host like 'kasa[kasa]%' or (command_type = 'Connect' and user_host like '[kasa]%')
        order by event_time" | tr '\t' ' '
}

echo "== started by cmd.exe"
# Without an argument the window opens: tests/windows/window_test.sh.
# Started by cmd.exe, as a scheduler's batch file starts it: its redirections get the lines, and
# its exit status is the program's.
(cd "$program" && timeout 120 "$wine" cmd /c "vycisti.exe --bogus 2> cmd-err.txt & vycisti.exe --version > cmd-out.txt" >/dev/null 2>&1)
expect_text "$(tr -d '\r' <"$program/cmd-out.txt")" "vycisti 1.0.0.0" "cmd's redirection of standard output"
[[ $(tr -d '\r' <"$program/cmd-err.txt") == *"unknown option '--bogus'"* ]] && pass "cmd's redirection of standard error" ||
    fail "cmd's redirection of standard error: $(cat "$program/cmd-err.txt")"
(cd "$program" && timeout 120 "$wine" cmd /c "vycisti.exe --bogus" >/dev/null 2>&1)
status=$?
expect_status 64 "the exit status through cmd /c"
rm -f "$program"/cmd-*.txt

echo "== the client library"
other=$work/elsewhere
mkdir -p "$other"
missing_message="vycisti: None of the dynamic libraries can be found or is not loadable: .\\libmySQL50.dll !"$'\n'"Use TZConnection.LibraryLocation if the location is invalid."
not_loadable="vycisti: Client-Library .\\libmySQL50.dll found but could not be loaded. Check compile-target and library compatibility!"
fill
run "$other" --no-window
expect_status 2 "a working directory without the library"
expect_text "$err" "$missing_message" "the library is looked for in the working directory only"
mv "$program/libmySQL50.dll" "$work/libmySQL50.dll"
run "$program" --no-window
expect_text "$err" "$missing_message" "no library file"
echo "not a library" >"$program/libmySQL50.dll"
run "$program" --no-window
expect_status 2 "a file that is not a library"
expect_text "$err" "$not_loadable" "a file that is not a library"
# A real Windows library without the client's entry points.
cp "$WINEPREFIX/drive_c/windows/system32/version.dll" "$program/libmySQL50.dll"
run "$program" --no-window
expect_text "$err" "$not_loadable" "a library without the client's entry points"
mv "$work/libmySQL50.dll" "$program/libmySQL50.dll"
expect_text "$(rows)" "3 3 2" "no row is touched without a library"
run "$program" --no-window
expect_status 0 "the library back in place"

# lock_kuchyne: another session holds kuchyne locked, so that a delete from it waits;
# unlock_kuchyne ends that session.
lock_kuchyne() {
    mysql_admin prodej -e "lock tables kuchyne write; select sleep(60)" >"$work/lock.log" 2>&1 &
    locker=$!
    pids+=("$locker")
    for _ in $(seq 100); do
        [ "$(sql "select count(*) from information_schema.processlist where info like 'select sleep%'")" = 1 ] && break
        sleep 0.1
    done
}
unlock_kuchyne() {
    kill "$locker" 2>/dev/null
    mysql_admin -e "kill $(sql "select id from information_schema.processlist where info like 'select sleep%'" || echo 0)" 2>/dev/null
    wait "$locker" 2>/dev/null
}
program_sessions() { sql "select count(*) from information_schema.processlist where user = 'kasa'"; }

echo "== a stop as Task Scheduler sends it"
if ((have_display)); then
    fill
    lock_kuchyne
    (cd "$program" && timeout 120 "$wine" "$program/vycisti.exe" --no-window >"$work/out" 2>"$work/err") &
    runner=$!
    for _ in $(seq 300); do
        [ "$(sql "select count(*) from information_schema.processlist where user = 'kasa' and info like 'delete%'")" = 1 ] &&
            break
        sleep 0.1
    done
    # taskkill without /F closes the process's windows, as Task Scheduler's stop does.
    timeout 60 "$wine" taskkill /IM vycisti.exe >"$work/taskkill.log" 2>&1 || fail "taskkill: $(cat "$work/taskkill.log")"
    wait "$runner"
    status=$?
    err=$(tr -d '\r' <"$work/err")
    expect_status 2 "a stop"
    expect_text "$err" "vycisti: interrupted: the statement in progress was cancelled on the server." \
        "a stop cancels the run"
    expect_text "$(program_sessions)" "0" "a stop leaves no statement on the server"
    unlock_kuchyne
    expect_text "$(rows)" "3 3 2" "a stop leaves the rows untouched"
else
    echo "skipped: no X server for Wine's windows (xvfb)"
fi

echo "== a settings file another program holds locked"
# It ends the run before any connection, naming the file and the reason (the folder in its
# place, the file over 1 MiB and the missing file are in the shared table).
ini_name="vycisti: The settings file Z:${program//\//\\}\\vycisti.INI cannot be read: "
unreadable() {
    local what=$1 reason=$2 arg # reason: empty for the system's text
    for arg in --no-window --dry-run; do
        sql "truncate mysql.general_log"
        run "$program" "$arg"
        expect_status 2 "$what, $arg"
        if [ -n "$reason" ]; then
            expect_text "$err" "$ini_name$reason." "$what, $arg: the message"
        else # the system's own text, which Wine words its own way
            [[ $err == "$ini_name"?*. && $err != *$'\n'* ]] && pass "$what, $arg: the message" ||
                fail "$what, $arg: the message: $err"
        fi
        expect_text "$(program_log)" "" "$what, $arg: no connection"
    done
    expect_text "$(rows)" "3 3 2" "$what: no row is touched"
}
fill
(cd "$program" && timeout 120 "$wine" "$build_dir/windriver.exe" lock 'vycisti.INI' 60 >"$work/lock.out" 2>&1) &
holder=$!
pids+=("$holder")
for _ in $(seq 300); do
    grep -q locked "$work/lock.out" 2>/dev/null && break
    sleep 0.1
done
unreadable "a file another program holds locked" ""
kill "$holder" 2>/dev/null
timeout 20 "$wine" taskkill /F /IM windriver.exe >/dev/null 2>&1
wait "$holder" 2>/dev/null

echo "== a folder with a Czech name"
czech=$work/Pokladna/"Údržba kasa"
install_program "$czech" "${settings[@]}"
program=$czech
fill
run "$czech" --no-window
expect_status 0 "the run from a folder with a Czech name"
expect_text "$(rows)" "2 1 0" "the settings file beside it was read"
run "$czech" --help
[[ $out == *'\Údržba kasa\vycisti.INI'* ]] && pass "--help names the settings file there" || fail "--help: $out"

finish
