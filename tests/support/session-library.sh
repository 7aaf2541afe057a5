#!/usr/bin/env bash
# The bounds of a Wine session's helpers (scripts/lib/wine.sh), with stand-ins
# for Wine and the desktop keeper, so that each road reaches the case it names
# at once and without Wine:
#   KeeperReady         a keeper that says it is ready and stays: the wait
#                       ends on its line, not on the wait's bound
#   KeeperSilent        a keeper that stays and says nothing: each of the four
#                       attempts ends at the bound and says so
#   KeeperEndsFirst     a keeper that ends without its line: each attempt
#                       gives the keeper's own words
#   WatchdogDeafToTerm  a watchdog that ignores TERM: the session's end still
#                       ends it and returns
#
#   session-library.sh <road>
#   session-library.sh --roads      the roads, one a line
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/lib.sh"

roads=(KeeperReady KeeperSilent KeeperEndsFirst WatchdogDeafToTerm)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: session-library.sh <road>}

scratch=$(mktemp -d)
cleanup() {
    local status=$?
    pkill -f "$scratch/" 2>/dev/null
    remove_session_folder
    rm -rf "$scratch"
    [ $status != 0 ] || echo "ok: $road"
    exit $status
}
trap cleanup EXIT
fail() { echo "FAIL [$road]: $*"; exit 1; }

make_session_folder || fail "no session folder"

# Wine stand-in: becomes the keeper script it is given, as wine becomes the
# program (the keeper's pid is the one the library waits on and ends).
wine() { exec bash "$@"; }

# sleep stand-in for the keeper's wait, counting its polls. keep_wine_desktop's
# locals ($log, $pid) are seen here, since bash scopes them dynamically.
polls=0
sleep_until_said() {
    polls=$((polls + 1))
    while [ ! -s "$log" ] && kill -0 "$pid" 2>/dev/null; do command sleep 0.01; done
}
sleep_not() { polls=$((polls + 1)); }

keeper() { printf '%s\n' "$1" >"$scratch/keeper"; }

case "$road" in
KeeperReady)
    keeper 'echo "desktop_keeper: ready"; while :; do sleep 0.1; done'
    sleep() { sleep_until_said; }
    keep_wine_desktop "$scratch/keeper" 2>"$scratch/said" || fail "a ready keeper failed: $(cat "$scratch/said")"
    [ "$polls" -lt 1200 ] || fail "the wait ran to its bound ($polls polls) though the keeper had said it was ready"
    pgrep -f "$scratch/keeper" >/dev/null || fail "the ready keeper was ended; it must keep the desktop"
    ;;
KeeperSilent)
    keeper 'while :; do sleep 0.1; done'
    sleep() { sleep_not; }
    keep_wine_desktop "$scratch/keeper" 2>"$scratch/said" && fail "a silent keeper was taken as ready"
    said=$(grep -c "attempt [1-4] of 4): the keeper said nothing within 60 s" "$scratch/said")
    [ "$said" = 4 ] || fail "four attempts that ran out must each say so: $(cat "$scratch/said")"
    [ "$polls" = $((4 * 1200)) ] || fail "each attempt must wait to its bound: $polls polls in all"
    ! pgrep -f "$scratch/keeper" >/dev/null || fail "a silent keeper was left running"
    ;;
KeeperEndsFirst)
    keeper 'echo "err: the keeper'"'"'s own words"; exit 3'
    sleep() { sleep_until_said; }
    keep_wine_desktop "$scratch/keeper" 2>"$scratch/said" && fail "a keeper that ended was taken as ready"
    said=$(grep -c "attempt [1-4] of 4): err: the keeper's own words" "$scratch/said")
    [ "$said" = 4 ] || fail "each attempt must give the keeper's words: $(cat "$scratch/said")"
    ! grep -q "within 60 s" "$scratch/said" || fail "a keeper that ended was said to have said nothing"
    ;;
WatchdogDeafToTerm)
    # The session's own watchdog ends first. KILL: a TERM that comes before
    # the watchdog's own shell has started would reach the fork of this
    # script, which would run this script's EXIT trap.
    kill -KILL "$KESTRO_WATCHDOG_PID"
    wait "$KESTRO_WATCHDOG_PID" 2>/dev/null
    # A watchdog that ignores TERM, in the place of the session's own.
    bash -c 'trap "" TERM; : >"$0.deaf"; while :; do sleep 0.1; done' "$scratch/watchdog" &
    KESTRO_WATCHDOG_PID=$!
    deaf=$KESTRO_WATCHDOG_PID
    # It is deaf once it says so.
    until [ -e "$scratch/watchdog.deaf" ]; do command sleep 0.01; done
    remove_session_folder
    ! kill -0 "$deaf" 2>/dev/null || fail "the watchdog that ignores TERM outlived the session's end"
    [ -z "$KESTRO_SESSION_DIR" ] || fail "the session folder is still named"
    ;;
*)
    fail "no road $road"
    ;;
esac
