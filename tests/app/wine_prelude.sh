# Shared by the tests that run vycisti.exe under Wine against a MariaDB server of their own:
# the tools, a work folder cleaned up on exit, pass and fail, the Wine prefix and its server,
# the sales database and the program's folder.
# shellcheck shell=bash
#
#   source wine_prelude.sh VYCISTI.EXE NAME [TOOL...]
#
# NAME names the work folder; TOOL are needed besides Wine and the server (exits 77 without).
# Sets: exe, build_dir, wine, work and pids (tests/support/session.sh), failures.
# libmySQL50.dll is taken from beside the executable.
exe=$(realpath "$1")
build_dir=$(dirname "$exe")
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"

wine=/usr/lib/wine/wine64
session_cleanup() {
    stop_mariadb
    timeout 20 wineserver -k 2>/dev/null
}
source "$root_dir/tests/support/session.sh" "$2" "$wine" /usr/sbin/mariadbd mariadb mariadb-install-db "${@:3}"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
# finish: the test's verdict, as its exit status.
finish() {
    if ((failures)); then
        echo "$failures failed"
        exit 1
    fi
    echo "all passed"
}

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine 10 writes a complaint onto every program's standard error where XDG_RUNTIME_DIR is not set
# (a root shell, a chroot); a folder of the test's own keeps the program's output its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# wine_prefix: the prefix the test stage prepared (WINEPREFIX), or one of the test's own, and
# one Wine server kept for all the runs, so that each start costs little.  Whatever the server
# should keep (DISPLAY) is set before.
wine_prefix() {
    timeout 20 wineserver -k 2>/dev/null
    if [ -z "${WINEPREFIX:-}" ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        export WINEPREFIX=$work/prefix
        timeout 180 "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
    fi
    timeout 20 wineserver -p >/dev/null 2>&1
}

# sales_server DIR [OPTION...]: a fresh server in DIR with every statement in its general log,
# the database prodej and the program's login kasa over TCP.
sales_server() {
    local dir=$1
    shift
    stop_mariadb
    mariadb_extra_options=(--general-log=1 --log-output=TABLE "$@")
    start_mariadb "$dir" || exit 1
    mysql_admin -e "create database prodej; create user kasa@'127.0.0.1' identified by 'tajné';
        grant all on prodej.* to kasa@'127.0.0.1';"
    mysql_admin prodej <"$root_dir/scripts/prodej.sql"
}
sql() { mysql_admin -N -B prodej -e "$1"; }

# install_program FOLDER [KEY=VALUE...]: the two files of the Windows build in FOLDER, and a
# settings file for the login kasa with the [MySql] keys given.
install_program() {
    local folder=$1 key
    shift
    mkdir -p "$folder"
    cp "$exe" "$folder/vycisti.exe"
    cp "$build_dir/libmySQL50.dll" "$folder/libmySQL50.dll"
    {
        printf '[MySql]\r\nIP=127.0.0.1\r\nPort=%s\r\nUser=kasa\r\nPassword=tajn\xc3\xa9\r\nDatabase=prodej\r\n' "$mariadb_port"
        for key in "$@"; do
            printf '%s\r\n' "$key"
        done
        printf '\r\n[TForm1]\r\nEdit1_Text=5\r\n'
    } >"$folder/vycisti.INI"
}

# run FOLDER ARG...: the program installed in $program, started in FOLDER (its working
# directory); sets status, out and err.
run() {
    local folder=$1
    shift
    (cd "$folder" && timeout 120 "$wine" "$program/vycisti.exe" "$@" >"$work/out" 2>"$work/err")
    status=$?
    # SIGKILL is Wine's own end of a process (its server going away on a busy machine); the
    # program ends with 0, 1, 2 or 64.  Such a run is made once more, and said.
    if [ "$status" -eq 137 ]; then
        echo "note: Wine killed the run (status 137); running it once more"
        (cd "$folder" && timeout 120 "$wine" "$program/vycisti.exe" "$@" >"$work/out" 2>"$work/err")
        status=$?
    fi
    out=$(tr -d '\r' <"$work/out")
    err=$(tr -d '\r' <"$work/err")
}

expect_status() {
    local want=$1 what=$2
    if [ "$status" -eq "$want" ]; then
        pass "$what: status $want"
    else
        fail "$what: status $status, not $want; stdout: $out; stderr: $err"
    fi
}

expect_text() {
    local text=$1 want=$2 what=$3
    if [ "$text" == "$want" ]; then
        pass "$what"
    else
        fail "$what:"$'\n'"  got:  $(printf '%q' "$text")"$'\n'"  want: $(printf '%q' "$want")"
    fi
}
