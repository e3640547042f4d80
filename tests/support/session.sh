# Shared by the shell tests: the tools they need, a work folder, and the processes they start,
# all stopped and removed when the test ends.
# shellcheck shell=bash
#
# Usage: source session.sh NAME TOOL...
#   NAME names the work folder; each TOOL must be installed, or the test exits 77.
#   session_cleanup, where the test defines it, runs first when the test ends; KEEP_WORK set
#   keeps the work folder.
# Sets: work, pids (the test adds the processes it starts).

session_name=$1
shift
for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "/tmp/vycisti-$session_name.XXXXXX")
pids=()
cleanup() {
    declare -F session_cleanup >/dev/null && session_cleanup
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
