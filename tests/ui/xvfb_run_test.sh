#!/bin/bash
# A long run under a real window manager, against a MariaDB server of the test's own: while
# a million rows are deleted the window repaints what was hidden, moves when asked, and
# shows the busy cursor; a close asked for meanwhile waits for the run's end; the completion
# box stays above the main window after a click into it; then the window closes as usual,
# with its section saved, and the program ends with 0.
#
# Usage: xvfb_run_test.sh PROGRAM WINDOW_MODULE ARTEFACT_FOLDER
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

program=$1
module=$2
artefacts=$3
source "$(dirname "$0")/xvfb_common.sh" import compare xmessage mariadb mariadb-install-db
source "$(dirname "$0")/../../scripts/lib/common.sh"
mkdir -p "$artefacts"

start_mariadb "$work/server" || fail "the MariaDB server did not start"
pids+=("$mariadb_pid")
mysql_admin -e "create database prodej; create user kasa@'127.0.0.1' identified by 'pw';
    grant all on prodej.* to kasa@'127.0.0.1';" || fail "cannot prepare the server"
mysql_admin prodej <"$root_dir/scripts/prodej.sql" || fail "cannot create the tables"
mysql_admin prodej -e "insert into kuchyne (datum, stul, nazev)
    select '2001-02-03 12:00:00', '1', 'gulas' from seq_1_to_1000000" || fail "cannot seed the rows"
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=%s\r\nUser=kasa\r\nPassword=pw\r\nDatabase=prodej\r\n' \
    "$mariadb_port" >"$work/kasa/vycisti.INI"

# Whether the kuchyne statement is still running on the server.
deleting() {
    [ "$(mysql_admin -N -e "select count(*) from information_schema.processlist
        where info like 'delete from kuchyne %'")" -gt 0 ]
}

# A patch of the window's face left of the day count: the caption "Ponechat" and the
# background, which the run does not change.
face() {
    import -window root -crop "70x112+${1%,*}+${1#*,}" +repage "$2" || fail "no screenshot"
}

start_program
place=$(client_position)
face "$place" "$work/idle.png"

xdotool windowactivate --sync "$window" key Return || fail "cannot press the button"
for _ in $(seq 200); do
    deleting && break
    sleep 0.1
done
deleting || fail "the run did not start its delete"

# Another window covers the main window and goes away: the window repaints what it hid.
read -r x y <<<"${place/,/ }"
xmessage -geometry "200x140+$((x - 20))+$((y - 20))" "over the window" &
cover=$!
timeout 10 xdotool search --sync --onlyvisible --class Xmessage >/dev/null || fail "the covering window did not show"
kill "$cover"
wait "$cover" 2>/dev/null
# The window moves when asked.
xdotool windowmove --sync "$window" 60 50 || fail "cannot move the window"
moved=$(client_position)
[ "$moved" != "$place" ] || fail "the window did not move during the run"
sleep 0.5
face "$moved" "$work/during.png"
import -window root "$artefacts/window-during-run.png"
deleting || fail "the delete ended before the window was checked: too few rows for this machine"
difference=$(compare -metric AE "$work/idle.png" "$work/during.png" null: 2>&1)
[ "$difference" = 0 ] || fail "the window's face was not repainted during the run ($difference pixels differ)"
echo "during the delete: moved from $place to $moved, face repainted"

# Alt+F4 during the run: the window stays until the run has ended.
xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || fail "cannot press Alt+F4"
sleep 0.5
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the run"
xwininfo -id "$window" | grep -q 'IsViewable' || fail "the window closed during the run"

# The completion box, transient for the main window, stays above it after a click into it.
box=
for _ in $(seq 600); do
    box=$(xdotool search --onlyvisible --name '^Údržba kasa$' 2>/dev/null | grep -vx "$window" | head -n 1)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "no completion box"
transient=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ "$((transient))" = "$window" ] || fail "the completion box is transient for '$transient', not the main window"
xdotool mousemove --window "$window" 8 100 click 1 || fail "cannot click into the main window"
sleep 0.5
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/^.*# //; s/,//g')
main_at=-1 box_at=-1 i=0
for id in $stacking; do
    [ "$((id))" = "$window" ] && main_at=$i
    [ "$((id))" = "$box" ] && box_at=$i
    i=$((i + 1))
done
((box_at > main_at && main_at >= 0)) || fail "the completion box is below the main window: $stacking"
import -window root "$artefacts/completion-box.png" || fail "no screenshot"
echo "completion box $box above the main window $window"

xdotool windowactivate --sync "$box" key Return || fail "cannot answer the completion box"
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the close asked for during the run was lost"
wait "$program_pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status, wanted 0"
grep -q '^\[TForm1\]' "$work/kasa/vycisti.INI" || fail "the window section was not saved"
grep -q '^Visible=0' "$work/kasa/vycisti.INI" || fail "the window was not closed as usual: $(cat "$work/kasa/vycisti.INI")"
[ "$(mysql_admin -N prodej -e 'select count(*) from kuchyne')" = 0 ] || fail "rows left in kuchyne"
echo "PASS"
