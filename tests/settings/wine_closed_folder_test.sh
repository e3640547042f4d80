#!/usr/bin/env bash
# The Windows settings tests' save in a folder that takes no new file, as on an installed till
# where only vycisti.INI itself is writable.  Root bypasses access rights, so the folder is made
# read-only for real: in a private mount namespace it is a read-only bind mount, and the file a
# writable bind mount of its own.  Wine's server opens the files, so it is started in that
# namespace too, with a prefix of this test's own.
#
#   wine_closed_folder_test.sh SETTINGS_TESTS.EXE
#
# Exits 77 where Wine is missing or no mount namespace may be made.
set -uo pipefail
exe=$(realpath "$1")

wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    echo "SKIP: $wine is not installed"
    exit 77
fi
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "SKIP: a private mount namespace cannot be made here (unshare -m needs CAP_SYS_ADMIN)"
    exit 77
fi

work=$(mktemp -d /tmp/vycisti-closed.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/till" "$work/prefix"
: >"$work/till/vycisti.INI"
: >"$work/till/full.INI"
: >"$work/vycisti.INI"
mkdir -p "$work/small"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export VYCISTI_TEST_CLOSED_FOLDER="Z:${work//\//\\}\\till"
export VYCISTI_TEST_FILLER="Z:${work//\//\\}\\small\\filler"

timeout 300 unshare -m --propagation private bash -c '
    work=$1 wine=$2 exe=$3
    if ! mount --bind "$work/till" "$work/till" || ! mount -o remount,bind,ro "$work/till" ||
        ! mount --bind "$work/vycisti.INI" "$work/till/vycisti.INI" ||
        ! mount -t tmpfs -o size=64k tmpfs "$work/small" || ! touch "$work/small/full.INI" ||
        ! mount --bind "$work/small/full.INI" "$work/till/full.INI"; then
        echo "SKIP: the bind mounts cannot be made here"
        exit 77
    fi
    if touch "$work/till/probe" 2>/dev/null; then
        echo "FAIL: the read-only folder takes new files"
        exit 1
    fi
    "$wine" "$exe" --gtest_filter="WindowsSave.*"
    status=$?
    timeout 20 wineserver -k 2>/dev/null
    exit $status
' closed "$work" "$wine" "$exe"
