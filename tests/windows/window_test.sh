#!/bin/bash
# The Windows window under Wine, on an X server of the test's own with a window manager,
# against a MariaDB server the test starts itself.  The window is read and driven through
# windriver.exe (FindWindowW, SendMessageW): its controls, the tooltips of Edit1 and of the
# labels with the pointer over them, a day count typed and the button pressed with Enter, the
# completion box and its icon, the labels, the close and the [TForm1] keys written; an error
# box with its icon and the program going on after OK; the title from renamed copies; the
# placement over several starts; the batch run; the resources of the built file; the window at
# 144 dpi.
# A screenshot is kept beside the Linux one.
#
# Usage: window_test.sh BUILD_DIR ARTEFACT_FOLDER
#   BUILD_DIR holds vycisti.exe, libmySQL50.dll and windriver.exe.
# Exit status: 0 passed, 1 failed, 77 skipped (a tool missing).
set -u

build=$(cd "$1" && pwd)
artefacts=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_common.sh" mariadb mariadb-install-db import xdotool xmessage
source "$here/../../scripts/lib/common.sh"
mkdir -p "$artefacts"

start_mariadb "$work/server" || fail "the MariaDB server did not start"
pids+=("$mariadb_pid")
mysql_admin -e "create database prodej; create user kasa@'127.0.0.1' identified by 'pw';
    grant all on prodej.* to kasa@'127.0.0.1';" || fail "cannot prepare the server"
mysql_admin prodej <"$root_dir/scripts/prodej.sql" || fail "cannot create the tables"

# Rows 40, 25 and 5 days old in both kitchen tables, and a receipt.
seed() {
    mysql_admin prodej -e "delete from kuchyne; delete from kuchynenap; delete from uctenkynakl;
        insert into kuchyne (datum, stul, nazev) values (now() - interval 40 day, '1', 'a'),
            (now() - interval 25 day, '1', 'b'), (now() - interval 5 day, '1', 'c');
        insert into kuchynenap (datum, stul, nazev) select datum, stul, nazev from kuchyne;
        insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x');" ||
        fail "cannot seed the rows"
}
rows() { # table
    mysql_admin -N prodej -e "select count(*) from $1"
}

kasa=$work/kasa
mkdir -p "$kasa"
cp "$build/vycisti.exe" "$build/libmySQL50.dll" "$kasa/"
connection() { # port
    printf '[MySql]\r\nIP=127.0.0.1\r\nPort=%s\r\nUser=kasa\r\nPassword=pw\r\nDatabase=prodej\r\n' "$1"
}
connection "$mariadb_port" >"$kasa/vycisti.INI"

# key VALUE: the value of a key of [TForm1] in a settings file.
key() {
    awk -v k="$2" 'BEGIN { FS = "=" } { sub(/\r$/, "") } /^\[/ { s = $0 } s == "[TForm1]" && $1 == k {
        sub(/^[^=]*=/, ""); print; exit }' "$1"
}

# The form as windriver reads it, one field.
field() { # output name
    sed -n "s/^$2=//p" <<<"$1" | tr -d '\r'
}

echo "== the window"
seed
start_in "$kasa" vycisti.exe
form=$(driver form 20000) || fail "no window: $form"
[ "$(field "$form" title)" = "Údržba kasa" ] || fail "caption: $(field "$form" title)"
[ "$(field "$form" client)" = 376x112 ] || fail "client area $(field "$form" client), wanted 376x112"
# WS_CAPTION | WS_SYSMENU, neither a sizing border nor minimise or maximise buttons.
style=$((16#$(field "$form" style)))
(((style & 0x00C80000) == 0x00C80000 && (style & 0x00070000) == 0)) || fail "window style $(field "$form" style)"
# Centred in the work area.
IFS=, read -r l t r b <<<"$(field "$form" outer)"
IFS=, read -r wl wt wr wb <<<"$(field "$form" work)"
(((l - wl) - (wr - r) <= 1 && (l - wl) - (wr - r) >= -1 && (t - wt) - (wb - b) <= 1 && (t - wt) - (wb - b) >= -1)) ||
    fail "not centred: $(field "$form" outer) in $(field "$form" work)"
# Texts, places and sizes as designed (the labels may grow where the font sets them wider,
# away from their anchored edge), states at start, and the focus on Button1.
check_control() { # name text left top width height visible right
    local value width=$5
    value=$(field "$form" "$1")
    IFS='|' read -r text rect visible enabled right focus textwidth <<<"$value"
    IFS=, read -r x y w h <<<"$rect"
    [ "$text" = "$2" ] || fail "$1 reads '$text', wanted '$2'"
    ((y == $4 && h == $6)) || fail "$1 at $rect, wanted $3,$4,$5,$6"
    # A label as wide as designed, or as its text where the font sets that wider.
    [[ $1 == Label* ]] && ((${textwidth#textwidth=} > width)) && width=${textwidth#textwidth=}
    if [ "$8" = 1 ]; then
        ((x + w == $3 + $5 && w == width)) || fail "$1 at $rect, wanted its right edge at $(($3 + $5)), $width wide"
    else
        ((x == $3 && w == width)) || fail "$1 at $rect, wanted $3,$4,$width,$6"
    fi
    [ "$visible" = "visible=$7" ] || fail "$1: $visible"
    [ "$right" = "right=$8" ] || fail "$1: $right"
}
check_control Label1 Ponechat 16 24 45 13 1 0
check_control Label2 "tabulka jídel OK" 143 24 74 13 0 1
check_control Label3 "tabulka nápojů OK" 249 24 88 13 0 1
check_control Label4 dnů 111 24 18 13 1 0
check_control Button1 vycistit 104 64 177 25 1 0
check_control Edit1 21 72 21 33 21 1 0
grep -q '^Button1=.*focus=1' <<<"$form" || fail "the focus is not on Button1"
sleep 0.5 # the window manager's frame
import -window root "$artefacts/windows-window.png" || fail "no screenshot"
echo "screenshot: $artefacts/windows-window.png"

echo "== Edit1's tooltip: the date kept from, or why the day count is refused"
# czech_date OFFSET: a date as the tooltip writes it, "d. m. yyyy".
czech_date() {
    date -d "$1 days" +'%-d. %-m. %Y'
}
for row in "30|-30|" "-2|+2|, smaže i dnešní záznamy" "abc||'abc' is not a valid integer value"; do
    IFS='|' read -r count offset tail <<<"$row"
    driver settext 106 "$count" >/dev/null || fail "cannot type the day count"
    before=$([ -n "$offset" ] && echo "Ponechá záznamy od $(czech_date "$offset")")
    tip=$(driver hover 106 5000) || fail "no tooltip on Edit1 for '$count': $tip"
    after=$([ -n "$offset" ] && echo "Ponechá záznamy od $(czech_date "$offset")")
    # Read either side of a midnight.
    text=$(field "$tip" text)
    [ "$text" = "$before$tail" ] || [ "$text" = "$after$tail" ] ||
        fail "Edit1's tooltip for '$count' reads '$text', wanted '$after$tail'"
done

echo "== Enter in the edit box starts nothing; Enter on the button runs"
driver settext 106 30 >/dev/null || fail "cannot type the day count"
driver key 106 0x0D >/dev/null
sleep 1
[ "$(rows kuchyne)" = 3 ] || fail "Enter in Edit1 started a run"
driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
box=$(driver box "Údržba kasa" 30000) || fail "no completion box"
[ "$(field "$box" text)" = "Hotovo - uvolněno" ] || fail "completion box: $(field "$box" text)"
[ "$(field "$box" buttons)" = 1 ] && [ "$(field "$box" icon)" = asterisk ] || fail "completion box: $box"
[ "$(field "$box" form_enabled)" = 1 ] || fail "the completion box disables the main window"
form=$(driver form 1000)
grep -q '^Button1=.*enabled=0' <<<"$form" || fail "Button1 is enabled while the completion box is open"
grep -q '^Label2=.*visible=1' <<<"$form" && grep -q '^Label3=.*visible=1' <<<"$form" ||
    fail "the labels are not shown when the completion box opens"
[ "$(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl)" = "2 2 0" ] ||
    fail "rows left: $(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl), wanted 2 2 0"

echo "== a close during the run waits for its end, and writes the window section"
driver close >/dev/null
sleep 1
driver form 1000 >/dev/null || fail "the window closed while its run was still going"
driver answer "Údržba kasa" 10000 >/dev/null || fail "cannot answer the completion box"
wait_end 0
[ "$(key "$kasa/vycisti.INI" Edit1_Text)" = 30 ] || fail "Edit1_Text: $(key "$kasa/vycisti.INI" Edit1_Text)"
[ "$(key "$kasa/vycisti.INI" Visible)" = 0 ] || fail "Visible is not 0 after a close"
[ "$(key "$kasa/vycisti.INI" FormVersion)" = 0 ] && [ "$(key "$kasa/vycisti.INI" ShowCmd)" = 1 ] &&
    [ "$(key "$kasa/vycisti.INI" PixelsPerInch)" = 96 ] || fail "section: $(cat "$kasa/vycisti.INI")"
norm=$(key "$kasa/vycisti.INI" NormPos)
[ "$norm" = "$l,$t,$r,$b" ] || fail "NormPos $norm, wanted $l,$t,$r,$b"
grep -q "^NormPos([0-9]*x[0-9]*)=$norm" "$kasa/vycisti.INI" || fail "no NormPos with the screen size"
grep -q "^MinMaxPos([0-9]*x[0-9]*)=-\?[0-9]*,-\?[0-9]*,-\?[0-9]*,-\?[0-9]*" "$kasa/vycisti.INI" ||
    fail "no MinMaxPos with the screen size"

echo "== the placement over several starts"
for round in 1 2 3; do
    start_in "$kasa" vycisti.exe
    form=$(driver form 20000) || fail "no window: $form"
    [ "$(field "$form" outer)" = "$norm" ] || fail "start $round at $(field "$form" outer), stored $norm"
    if [ $round = 1 ]; then
        driver move 40 60 >/dev/null
        sleep 0.5
        norm=$(field "$(driver form 1000)" outer)
    fi
    driver close >/dev/null
    wait_end 0
    [ "$(key "$kasa/vycisti.INI" NormPos)" = "$norm" ] || fail "start $round stored $(key "$kasa/vycisti.INI" NormPos), wanted $norm"
done
# A place off every screen is pulled back onto one.
sed -i 's/^NormPos\(([0-9x]*)\)\?=.*$/NormPos\1=5000,4000,5382,4137\r/' "$kasa/vycisti.INI"
start_in "$kasa" vycisti.exe
form=$(driver form 20000) || fail "no window: $form"
IFS=, read -r l t r b <<<"$(field "$form" outer)"
((l >= wl && t >= wt && r <= wr && b <= wb)) || fail "a place off the screen stays there: $l,$t,$r,$b"
driver close >/dev/null
wait_end 0

echo "== a title bar stored above the top of the screen is pulled back"
# Wine and openbox leave a window whose title bar is partly above the screen where it is
# told: only the program's own rule brings the title bar back within reach.
IFS=, read -r l t r b <<<"$norm"
sed -i "s/^NormPos\(([0-9x]*)\)\?=.*\$/NormPos\1=$l,-12,$r,$((b - t - 12))\r/" "$kasa/vycisti.INI"
start_in "$kasa" vycisti.exe
form=$(driver form 20000) || fail "no window: $form"
IFS=, read -r pl pt pr pb <<<"$(field "$form" outer)"
((pt == wt && pl == l && pb - pt == b - t)) ||
    fail "a title bar above the screen: the window at $pl,$pt,$pr,$pb, wanted $l,$wt with its height $((b - t))"
driver close >/dev/null
wait_end 0

echo "== the placement over several starts with a strip of the screen reserved"
# A dock along the top edge (as a task bar or panel): the work area starts below it, and the
# window must come back to the same pixel at every start, not creep by the strip's height.
strip=48
xmessage -title vycisti-dock -geometry "${wr}x${strip}+0+0" dock >/dev/null 2>&1 &
dock_pid=$!
pids+=("$dock_pid")
dock=$(timeout 20 xdotool search --sync --name '^vycisti-dock$' | head -n 1)
[ -n "$dock" ] || fail "no dock window"
xprop -id "$dock" -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL "0,0,$strip,0,0,0,0,0,0,$((wr - 1)),0,0" ||
    fail "cannot set the dock's strut"
xprop -id "$dock" -f _NET_WM_STRUT 32c -set _NET_WM_STRUT "0,0,$strip,0"
for _ in $(seq 100); do
    xprop -root _NET_WORKAREA | grep -q "= 0, $strip," && break
    sleep 0.1
done
xprop -root _NET_WORKAREA | grep -q "= 0, $strip," || fail "openbox keeps no strip for the dock: $(xprop -root _NET_WORKAREA)"
# Wine's desktop process takes the work area from the window manager when it starts: let it
# end with the Wine server's other processes, and see that the next start has the new one.
timeout 60 "$wineserver" -w
for _ in $(seq 10); do
    start_in "$kasa" vycisti.exe
    form=$(driver form 20000) || fail "no window: $form"
    driver close >/dev/null
    wait_end 0
    [[ $(field "$form" work) == *",$((wt + strip)),"* ]] && break
    sleep 1
done
docked=
for round in 1 2 3 4; do
    start_in "$kasa" vycisti.exe
    form=$(driver form 20000) || fail "no window: $form"
    IFS=, read -r kl kt kr kb <<<"$(field "$form" work)"
    ((kt == wt + strip)) || fail "the work area $(field "$form" work) leaves no strip of $strip pixels"
    if [ $round = 1 ]; then
        driver move 60 $((strip + 70)) >/dev/null
        sleep 0.5
        docked=$(field "$(driver form 1000)" outer)
    else
        [ "$(field "$form" outer)" = "$docked" ] || fail "start $round at $(field "$form" outer), left at $docked"
    fi
    driver close >/dev/null
    wait_end 0
    [ $round = 1 ] && stored=$(key "$kasa/vycisti.INI" NormPos)
    [ "$(key "$kasa/vycisti.INI" NormPos)" = "$stored" ] ||
        fail "start $round stored $(key "$kasa/vycisti.INI" NormPos), the first $stored"
done
kill "$dock_pid" 2>/dev/null

echo "== the labels' tooltips count the rows each table lost"
# After the box, which stands over the labels while open.  One row deleted from kuchyne, two
# from kuchynenap.
seed
mysql_admin prodej -e "insert into kuchynenap (datum, stul, nazev) values (now() - interval 50 day, '2', 'd')" ||
    fail "cannot seed the rows"
start_in "$kasa" vycisti.exe
driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
driver answer "Údržba kasa" 30000 >/dev/null || fail "no completion box"
for row in "102|Smazán 1 záznam" "103|Smazány 2 záznamy"; do
    IFS='|' read -r label wanted <<<"$row"
    tip=$(driver hover "$label" 5000) || fail "no tooltip on the label $label: $tip"
    [ "$(field "$tip" text)" = "$wanted" ] || fail "the label $label's tooltip reads '$(field "$tip" text)', wanted '$wanted'"
done
driver close >/dev/null
wait_end 0

echo "== an error box, and the program goes on"
mkdir -p "$work/title"
cp "$build/libmySQL50.dll" "$work/title/"
for name in VYCISTI.EXE my.tool.exe; do
    case $name in
    VYCISTI.EXE) title=Vycisti ;;
    *) title=my ;;
    esac
    cp "$build/vycisti.exe" "$work/title/$name"
    connection "$(free_port)" >"$work/title/${name%.*}.INI"
    start_in "$work/title" "$name"
    # The server's refusal ends in ")", which takes no "."; the day count's error ends in a
    # letter, which does.
    driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
    box=$(driver box "$title" 30000) || fail "no error box captioned '$title' for $name"
    text=$(field "$box" text)
    [[ $text == *"'127.0.0.1'"*")" ]] || fail "error text '$text', wanted the refusal ending in ')'"
    driver answer "$title" 10000 >/dev/null || fail "cannot answer the error box"
    driver settext 106 abc >/dev/null
    driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
    box=$(driver box "$title" 30000) || fail "no error box captioned '$title' for $name"
    text=$(field "$box" text)
    [ "$text" = "'abc' is not a valid integer value." ] || fail "error text '$text'"
    [ "$(field "$box" buttons)" = 1 ] && [ "$(field "$box" icon)" = hand ] || fail "error box: $box"
    [ "$(field "$box" form_enabled)" = 0 ] || fail "the error box leaves the main window enabled"
    driver answer "$title" 10000 >/dev/null || fail "cannot answer the error box"
    form=$(driver form 5000) || fail "the window went away after the error"
    grep -q '^Button1=.*enabled=1' <<<"$form" || fail "Button1 is not enabled after a failed run"
    driver close >/dev/null
    wait_end 0
done

echo "== the batch run"
seed
start_in "$kasa" vycisti.exe kasa
wait_end 0
[ "$(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl)" = "2 2 0" ] ||
    fail "batch run left $(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl), wanted 2 2 0"
[ "$(key "$kasa/vycisti.INI" Visible)" = 1 ] || fail "Visible is not 1 after a batch run"

echo "== a failed batch run: the error box, the window stays, and the end says it failed"
seed
cp "$kasa/vycisti.INI" "$work/settings-good"
connection "$(free_port)" >"$kasa/vycisti.INI"
start_in "$kasa" vycisti.exe kasa
box=$(driver box vycisti 30000) || fail "no error box for the failed batch run"
[[ $(field "$box" text) == *"'127.0.0.1'"*")" ]] || fail "batch run's error: $box"
driver answer vycisti 10000 >/dev/null || fail "cannot answer the error box"
driver form 20000 >/dev/null || fail "no window after the failed batch run"
driver close >/dev/null
wait_end 2
cp "$work/settings-good" "$kasa/vycisti.INI"

echo "== a settings file that cannot be read: said, no run, nothing saved over it"
seed
{ head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' ';'; printf '\r\n'; cat "$work/settings-good"; } >"$kasa/vycisti.INI"
cp "$kasa/vycisti.INI" "$work/settings-large"
unreadable="The settings file Z:${kasa//\//\\}\\vycisti.INI cannot be read: it is larger than 1 MiB."
start_in "$kasa" vycisti.exe
box=$(driver box vycisti 30000) || fail "no error box for a settings file over 1 MiB"
[ "$(field "$box" text)" = "$unreadable" ] || fail "the box at the start reads '$(field "$box" text)'"
driver answer vycisti 10000 >/dev/null || fail "cannot answer the error box"
form=$(driver form 20000) || fail "no window after the error box"
[[ $(field "$form" Edit1) == "21|"* ]] || fail "Edit1 does not show 21: $form"
driver key 105 0x0D >/dev/null || fail "cannot press Enter on the button"
box=$(driver box vycisti 30000) || fail "no error box for the run"
[ "$(field "$box" text)" = "$unreadable" ] || fail "the run's box reads '$(field "$box" text)'"
driver answer vycisti 10000 >/dev/null || fail "cannot answer the error box"
driver close >/dev/null
wait_end 0
cmp -s "$kasa/vycisti.INI" "$work/settings-large" || fail "the window saved over a settings file it could not read"
[ "$(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl)" = "3 3 1" ] ||
    fail "a settings file that cannot be read left $(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl) rows"
cp "$work/settings-good" "$kasa/vycisti.INI"

echo "== a batch run where nobody sees the desktop goes headless"
# As a task set to run whether or not a user is logged on: no window, no box, the settings
# file untouched.
seed
cp "$kasa/vycisti.INI" "$work/settings-before"
result=$(cd "$kasa" && driver hidden 60000 "\"Z:${kasa//\//\\}\\vycisti.exe\" kasa") || fail "hidden run: $result"
[ "$(field "$result" status)" = 0 ] || fail "hidden run: $result"
[ "$(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl)" = "2 2 0" ] ||
    fail "hidden run left $(rows kuchyne) $(rows kuchynenap) $(rows uctenkynakl), wanted 2 2 0"
cmp -s "$kasa/vycisti.INI" "$work/settings-before" || fail "the hidden run wrote the settings file"

echo "== the resources of the built file"
res=$(driver resources 'Z:'"${build//\//\\}"'\vycisti.exe') || fail "cannot read the resources: $res"
for item in 'dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">True/PM' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' 'publicKeyToken="6595b64144ccf1df"' \
    'level="asInvoker" uiAccess="false"' e2011457-1546-43c5-a5fe-008deee3d3f0 \
    35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -qF "$item" <<<"$res" || fail "the manifest lacks $item"
done
[ "$(grep -c supportedOS <<<"$res")" = 5 ] || fail "the manifest names other than five systems"
[ "$(grep '^icon=' <<<"$res" | tr -d '\r' | sort -t= -k2 -n | tr '\n' ' ')" = \
    "icon=16|32|bmp icon=24|32|bmp icon=32|32|bmp icon=48|32|bmp icon=256|32|png " ] ||
    fail "icon group: $(grep '^icon=' <<<"$res" | tr '\n' ' ')"
for item in 'fixed=1.0.0.0|1.0.0.0' translation=040904e4 FileDescription=vycisti FileVersion=1.0.0.0 \
    ProductName=vycisti ProductVersion=1.0.0.0; do
    grep -qF "$item" <<<"$res" || fail "the version record lacks $item"
done

echo "== 144 dpi"
set_log_pixels 144
start_in "$kasa" vycisti.exe
form=$(driver form 20000) || fail "no window: $form"
[ "$(field "$form" client)" = 564x168 ] || fail "client area at 144 dpi $(field "$form" client), wanted 564x168"
check_control Button1 vycistit 156 96 266 38 1 0
driver close >/dev/null
wait_end 0
[ "$(key "$kasa/vycisti.INI" PixelsPerInch)" = 144 ] || fail "PixelsPerInch at 144 dpi: $(key "$kasa/vycisti.INI" PixelsPerInch)"
set_log_pixels 96

echo "PASS"
