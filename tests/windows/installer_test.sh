#!/bin/bash
# The installer under Wine, silently into a fresh prefix: the files, the settings file from the
# example and the right of the group Users on it, the Start menu shortcut and its working
# folder, the scheduled task, the entry among the installed programs, the source of the
# program's events in the Application log; the installed program's
# unattended run against a MariaDB server the test starts; an upgrade that keeps the settings
# file byte for byte; the uninstaller, which keeps the settings file unless asked.
#
# Usage: installer_test.sh BUILD_DIR
#   BUILD_DIR holds vycisti-setup.exe and windriver.exe.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_common.sh" mariadb mariadb-install-db
source "$here/../../scripts/lib/common.sh"

start_mariadb "$work/server" || fail "the MariaDB server did not start"
pids+=("$mariadb_pid")
mysql_admin -e "create database prodej; create user kasa@'127.0.0.1' identified by 'pw';
    grant all on prodej.* to kasa@'127.0.0.1';" || fail "cannot prepare the server"
mysql_admin prodej <"$root_dir/scripts/prodej.sql" || fail "cannot create the tables"

install_dir=$WINEPREFIX/drive_c/Pokladna/Údržba
windows_dir='C:\Pokladna\Údržba'
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Údržba kasa.lnk"
task=$WINEPREFIX/drive_c/windows/system32/tasks/vycisti
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vycisti'
event_source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\vycisti'

# run_setup ARGS...: the installer or uninstaller, silent, within two minutes.
run_setup() {
    timeout 120 "$wine" "$@" >"$work/setup.log" 2>&1 || fail "$* ended with $?: $(cat "$work/setup.log")"
    timeout 60 "$wineserver" -w
}

echo "== a silent install with the scheduled task"
run_setup "$build/vycisti-setup.exe" /S /TASK "/D=$windows_dir"
for file in vycisti.exe libmySQL50.dll vycisti.INI uninstall.exe vycisti-task.xml; do
    [ -f "$install_dir/$file" ] || fail "$file is not installed"
done
cmp -s "$install_dir/vycisti.INI" "$root_dir/vycisti.example.ini" || fail "vycisti.INI is not the example"
[ -f "$shortcut" ] || fail "no Start menu shortcut"
# The shortcut's target and working folder, as Windows reads them from the link.
link=$(wine_output "$build/windriver.exe" shortcut "$(sed 's|^.*/drive_c/|C:\\|; s|/|\\|g' <<<"$shortcut")" 2>&1) ||
    fail "cannot read the shortcut: $link"
grep -qxF "target=$windows_dir\\vycisti.exe" <<<"${link//$'\r'/}" || fail "shortcut: $link"
grep -qxF "folder=$windows_dir" <<<"${link//$'\r'/}" || fail "shortcut: $link"
[ -f "$task" ] || fail "the scheduled task is not registered"
definition=$(iconv -f UTF-16 -t UTF-8 "$install_dir/vycisti-task.xml") || fail "the task definition is not UTF-16"
for item in "<Command>\"$windows_dir\\vycisti.exe\"</Command>" '<Arguments>--no-window --timeout=3600</Arguments>' \
    "<WorkingDirectory>$windows_dir</WorkingDirectory>" '<StartBoundary>2000-01-01T03:15:00</StartBoundary>' \
    '<DaysInterval>1</DaysInterval>'; do
    grep -qF "$item" <<<"$definition" || fail "the task lacks $item"
done
entry=$(wine_output reg query "$uninstall_key") || fail "no entry among the installed programs"
grep -q 'DisplayVersion.*REG_SZ.*1\.0\.0\.0' <<<"$entry" || fail "entry: $entry"
size=$(sed -n 's/.*EstimatedSize.*REG_DWORD *0x\([0-9a-f]*\).*/\1/p' <<<"$entry")
[ -n "$size" ] && ((16#$size > 100)) || fail "no size in the entry: $entry"
# The source of the program's events, whose texts Event Viewer takes from the installed program.
source_entry=$(wine_output reg query "$event_source_key") || fail "the event source is not registered"
# (The folder's Czech letters come through reg's console code page: only its ends are compared.)
grep -q 'EventMessageFile *REG_EXPAND_SZ *C:\\Pokladna\\.*\\vycisti\.exe$' <<<"${source_entry//$'\r'/}" ||
    fail "the event source's message file: $source_entry"
grep -q 'TypesSupported *REG_DWORD *0x7$' <<<"${source_entry//$'\r'/}" || fail "the event source's types: $source_entry"

echo "== the group Users may write vycisti.INI, not the program or its folder"
# users_write WINDOWS_PATH: whether an entry of the access list lets the local group Users write
# the data of a file, or add a file to a folder, and none denies it.
users_write() {
    local acl type sid mask allowed=0 denied=0
    acl=$(driver acl "$1") || fail "cannot read the access list of $1: $acl"
    while IFS='|' read -r type sid mask _; do
        # FILE_WRITE_DATA (FILE_ADD_FILE), GENERIC_WRITE, GENERIC_ALL.
        [ "$sid" = S-1-5-32-545 ] && ((mask & 0x50000002)) || continue
        case $type in
        ace=allow) allowed=1 ;;
        ace=deny) denied=1 ;;
        esac
    done <<<"${acl//$'\r'/}"
    ((allowed && !denied))
}
# The installer grants with icacls; where that grant does not reach a file's access list, as
# under a Wine whose icacls changes nothing or that keeps no access lists of files, there is
# nothing to read back.
: >"$WINEPREFIX/drive_c/grant-probe.txt"
wine_output icacls 'C:\grant-probe.txt' /grant '*S-1-5-32-545:(M)' >/dev/null
if users_write 'C:\grant-probe.txt'; then
    users_write "$windows_dir\\vycisti.INI" || fail "Users may not write vycisti.INI: $(driver acl "$windows_dir\\vycisti.INI")"
    for item in "$windows_dir" "$windows_dir\\vycisti.exe" "$windows_dir\\libmySQL50.dll"; do
        users_write "$item" && fail "Users may write $item: $(driver acl "$item")"
    done
else
    echo "SKIP: icacls here grants nothing (a grant to Users on a new file is not in its access list:" \
        "$(driver acl 'C:\grant-probe.txt' | tr -d '\r' | tr '\n' ' ')), so the rights on vycisti.INI cannot be checked"
fi

echo "== the installed program's unattended run"
mysql_admin prodej -e "insert into kuchyne (datum, stul, nazev) values (now() - interval 40 day, '1', 'a'),
    (now() - interval 5 day, '1', 'b'); insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x');"
printf '[MySql]\r\nIP=127.0.0.1\r\nPort=%s\r\nUser=kasa\r\nPassword=pw\r\nDatabase=prodej\r\n' "$mariadb_port" \
    >"$install_dir/vycisti.INI"
# As the task starts it: in the install folder, without a window.
(cd "$install_dir" && timeout 120 "$wine" vycisti.exe --no-window --timeout=3600) >"$work/program.log" 2>&1 ||
    fail "the unattended run ended with $?"
[ "$(mysql_admin -N prodej -e 'select count(*) from kuchyne') $(mysql_admin -N prodej -e 'select count(*) from uctenkynakl')" = "1 0" ] ||
    fail "the unattended run did not clean up"

echo "== an upgrade keeps the settings file"
printf '[TForm1]\r\nEdit1_Text=14\r\n' >>"$install_dir/vycisti.INI"
cp "$install_dir/vycisti.INI" "$work/settings-before"
run_setup "$build/vycisti-setup.exe" /S "/D=$windows_dir"
cmp "$install_dir/vycisti.INI" "$work/settings-before" || fail "the upgrade changed vycisti.INI"
[ -f "$install_dir/vycisti.exe" ] || fail "the upgrade lost vycisti.exe"

echo "== the uninstaller keeps the settings file unless asked"
# _?= keeps the uninstaller from copying itself away, so that its end can be waited for.
run_setup "$install_dir/uninstall.exe" /S "_?=$windows_dir"
for file in vycisti.exe libmySQL50.dll vycisti-task.xml; do
    [ ! -e "$install_dir/$file" ] || fail "$file is left after the uninstall"
done
cmp -s "$install_dir/vycisti.INI" "$work/settings-before" || fail "the uninstall did not keep vycisti.INI"
[ ! -e "$shortcut" ] || fail "the shortcut is left after the uninstall"
[ ! -e "$task" ] || fail "the scheduled task is left after the uninstall"
timeout 60 "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the entry is left after the uninstall"
timeout 60 "$wine" reg query "$event_source_key" >/dev/null 2>&1 && fail "the event source is left after the uninstall"

run_setup "$build/vycisti-setup.exe" /S "/D=$windows_dir"
run_setup "$install_dir/uninstall.exe" /S /REMOVESETTINGS "_?=$windows_dir"
rm -f "$install_dir/uninstall.exe" # left by _?=, which keeps the uninstaller where it is
[ ! -e "$install_dir/vycisti.INI" ] || fail "/REMOVESETTINGS kept vycisti.INI"

echo "PASS"
