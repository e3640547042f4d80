#!/bin/bash
# The program's events in the Application log, under Wine, against a MariaDB server the test
# starts itself.  Wine keeps no log, but its ReportEventW writes the event's full identifier to
# the channel advapi ("fixme:advapi:ReportEventW (source,type,category,identifier,...)") and
# then each insertion string to the channel eventlog: an error event's as err:eventlog, an
# information event's as trace:eventlog.  Read there: a run that went through (as the scheduled
# task starts it, without -v), a failed login, a run cancelled at its time limit, the window's
# batch run and a run started with its button; no event for a dry run, a usage error, --help
# and --version; the run's own output the same as without events; the events' texts from the
# message table in vycisti.exe.
#
# Usage: eventlog_test.sh BUILD_DIR
#   BUILD_DIR holds vycisti.exe, libmySQL50.dll and windriver.exe.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_common.sh" mariadb mariadb-install-db
source "$here/../../scripts/lib/common.sh"

mariadb_extra_options=(--innodb-lock-wait-timeout=300)
start_mariadb "$work/server" || fail "the MariaDB server did not start"
pids+=("$mariadb_pid")
mysql_admin -e "create database prodej; create user kasa@'127.0.0.1' identified by 'pw';
    grant all on prodej.* to kasa@'127.0.0.1';" || fail "cannot prepare the server"
mysql_admin prodej <"$root_dir/scripts/prodej.sql" || fail "cannot create the tables"

kasa=$work/kasa
mkdir -p "$kasa"
cp "$build/vycisti.exe" "$build/libmySQL50.dll" "$kasa/"
settings() { # password
    printf '[MySql]\r\nIP=127.0.0.1\r\nPort=%s\r\nUser=kasa\r\nPassword=%s\r\nDatabase=prodej\r\nRetries=0\r\n\r\n[TForm1]\r\nEdit1_Text=5\r\n' \
        "$mariadb_port" "$1" >"$kasa/vycisti.INI"
}
settings pw
cutoff=$(date -d '-5 days' +%F)
# One row to go in kuchyne, two in kuchynenap, two receipts.
seed() {
    mysql_admin prodej -e "delete from kuchyne; delete from kuchynenap; delete from uctenkynakl;
        insert into kuchyne (datum, stul, nazev) values (now() - interval 40 day, '1', 'a'), (now(), '1', 'b');
        insert into kuchynenap (datum, stul, nazev) values (now() - interval 40 day, '1', 'a'),
            (now() - interval 6 day, '1', 'a'), (now(), '1', 'b');
        insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x'), (now(), 2, 'y');" ||
        fail "cannot seed the rows"
}

channels=err+eventlog,warn+eventlog,trace+eventlog,fixme+advapi
# run ARG...: the program in its folder, its events read from Wine's channels; sets status,
# out, err (the program's own lines) and events.
run() {
    (cd "$kasa" && WINEDEBUG=$channels timeout 120 "$wine" vycisti.exe "$@" >"$work/out" 2>"$work/err")
    status=$?
    out=$(tr -d '\r' <"$work/out")
    # Wine's lines begin "<thread>:<class>:<channel>:".
    err=$(tr -d '\r' <"$work/err" | grep -Ev '^[0-9a-f]{4}:(fixme|err|warn|trace):')
    events=$(read_events "$work/err")
}

# read_events FILE: one line per event, "<identifier> <class>", then one line per insertion
# string, "  <string as Wine shows it>".  The eventlog lines of Wine's own service, which come
# without a ReportEventW before them, are no events.
read_events() {
    tr -d '\r' <"$1" | awk '
        /:fixme:advapi:ReportEventW / {
            split($0, args, ","); id = args[4]; inside = 1; header = 1; next
        }
        inside && match($0, /^[0-9a-f]+:(err|trace|warn):eventlog:ReportEventW /) {
            split($0, parts, ":"); rest = $0; sub(/^[^ ]* /, "", rest)
            if (header) { print id " " parts[2]; header = 0 }
            print "  " rest; next
        }
        { inside = 0 }'
}

# expect_event WHAT IDENTIFIER CLASS STRING...: exactly one event, with these strings; a string
# given as ~PATTERN is matched as an extended regular expression.
expect_event() {
    local what=$1 id=$2 class=$3
    shift 3
    local -a lines
    mapfile -t lines <<<"$events"
    [ "${lines[0]:-}" = "$id $class" ] || fail "$what: the event is not $id $class: $events"
    local i=1 want got
    for want in "$@"; do
        got=${lines[i]:-}
        got=${got#  L\"}
        got=${got%\"}
        if [[ $want == "~"* ]]; then
            [[ $got =~ ^${want#\~}$ ]] || fail "$what: string $i is '$got', wanted /${want#\~}/"
        else
            [ "$got" = "$want" ] || fail "$what: string $i is '$got', wanted '$want'"
        fi
        i=$((i + 1))
    done
    ((${#lines[@]} == $# + 1)) || fail "$what: more than one event or more strings: $events"
}

echo "== a run as the scheduled task starts it: the counts without -v"
seed
run --no-window --timeout=3600
[ "$status" -eq 0 ] || fail "the run ended with $status: $err"
[ -z "$out$err" ] || fail "the run printed: $out$err"
expect_event "the task's run" 0x40000001 trace "kuchyne: 1 row deleted" "kuchynenap: 2 rows deleted" \
    "uctenkynakl: 2 rows deleted" "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" \
    "started with --no-window --timeout=3600"

echo "== -v prints what it always printed, and the event says the same"
seed
run --no-window -v
[ "$status" -eq 0 ] || fail "the -v run ended with $status: $err"
[ "$out" = $'kuchyne: 1 row deleted, 1 try\nkuchynenap: 2 rows deleted, 1 try\nuctenkynakl: 2 rows deleted, 1 try\nconnection: not encrypted' ] ||
    fail "the -v lines: $out"
expect_event "-v" 0x40000001 trace "kuchyne: 1 row deleted" "kuchynenap: 2 rows deleted" \
    "uctenkynakl: 2 rows deleted" "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" \
    "started with --no-window --verbose"

echo "== a failed login: the line on stderr, the exit status, never the password"
seed
settings 'tajne-heslo'
run --no-window
[ "$status" -eq 2 ] || fail "a failed login ended with $status"
[[ $err == "vycisti: SQL Error: Access denied for user 'kasa'@"* ]] || fail "a failed login said: $err"
expect_event "a failed login" 0xc0000002 err "$err" "exit status 2" "no table was cleaned" \
    "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" "started with --no-window"
[[ $(cat "$work/err") == *tajne* ]] && fail "the password is in the event: $events"
settings pw

echo "== a run cancelled at its time limit against a locked table"
seed
mysql_admin prodej -e "lock tables kuchyne write; select sleep(60)" >"$work/lock.log" 2>&1 &
locker=$!
pids+=("$locker")
for _ in $(seq 100); do
    [ "$(mysql_admin -N -B -e "select count(*) from information_schema.processlist where info like 'select sleep%'")" = 1 ] &&
        break
    sleep 0.1
done
run --timeout=3
kill "$locker" 2>/dev/null
mysql_admin -e "kill $(mysql_admin -N -B -e "select id from information_schema.processlist where info like 'select sleep%'" || echo 0)" 2>/dev/null
[ "$status" -eq 2 ] || fail "the cancelled run ended with $status"
[[ $err == *"time limit of 3 seconds"* ]] || fail "the cancelled run said: $err"
expect_event "a cancelled run" 0xc0000003 err "$err" "exit status 2" "no table was cleaned" \
    "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" "started with --timeout=3"

echo "== no event for a dry run, a usage error, --help and --version"
seed
for args in --dry-run --bogus --help --version "--timeout=0 x"; do
    # shellcheck disable=SC2086
    run $args
    [ -z "$events" ] || fail "$args wrote an event: $events"
    grep -q ':ReportEventW' "$work/err" && fail "$args reported an event: $(cat "$work/err")"
done
[ "$(mysql_admin -N prodej -e 'select count(*) from kuchyne')" = 2 ] || fail "a run without an event deleted rows"

echo "== the window's batch run, started with a word"
seed
run nightly
[ "$status" -eq 0 ] || fail "the window's batch run ended with $status: $err"
expect_event "the window's batch run" 0x40000001 trace "kuchyne: 1 row deleted" "kuchynenap: 2 rows deleted" \
    "uctenkynakl: 2 rows deleted" "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" \
    "started with a word argument, in the window"

echo "== a run started with the window's button"
seed
(cd "$kasa" && WINEDEBUG=$channels exec "$wine" vycisti.exe) >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
driver form 20000 >/dev/null || fail "no window"
driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
driver answer "Údržba kasa" 30000 >/dev/null || fail "no completion box"
driver close >/dev/null
wait_end 0
events=$(read_events "$work/program.log")
expect_event "a click" 0x40000001 trace "kuchyne: 1 row deleted" "kuchynenap: 2 rows deleted" \
    "uctenkynakl: 2 rows deleted" "cutoff date $cutoff: older rows deleted" "~took [0-9]+\.[0-9] s" \
    "started with the window's button"

echo "== the texts of the events, as Event Viewer makes them from the program's message table"
exe_path="Z:$(sed 's|/|\\|g' <<<"$kasa")\\vycisti.exe"
for id in 0x40000001 0xc0000002 0xc0000003; do
    text=$(driver event "$exe_path" "$id" one two three four five six | tr -d '\r') || fail "no text for $id: $text"
    [ "$text" = $'one\ntwo\nthree\nfour\nfive\nsix' ] || fail "the text of $id: $text"
done
# Event Viewer shows the low 16 bits; the table holds the full identifiers the program passes.
driver event "$exe_path" 0x00000001 one two three four five six >/dev/null && fail "a message without its severity bits"

echo "PASS"
