#!/usr/bin/env bash
# The package test on a machine where a package vycisti is installed already: it must fail,
# naming the package, before it builds or changes anything (never skip and so pass unseen).
# dpkg-query is replaced by a stand-in that reports such a package.
set -uo pipefail
root_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the package test runs only as root, so it needs root to reach its check"
    exit 77
fi
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
cat >"$stub/dpkg-query" <<'STUB'
#!/bin/sh
case "$*" in
*Status*) echo "install ok installed" ;;
*Version*) echo "0.9-1" ;;
esac
STUB
chmod +x "$stub/dpkg-query"
output=$(PATH="$stub:$PATH" timeout 60 "$root_dir/tests/package/run" --build-dir "$stub/none" 2>&1)
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1: $output"; exit 1; }
grep -q "FAIL: the package vycisti 0.9-1 is installed" <<<"$output" || { echo "not named: $output"; exit 1; }
[ ! -e "$stub/none" ] || { echo "it went on to build"; exit 1; }
echo "refused, naming the package"
