#!/usr/bin/env bash
# The Wine prefixes of the scripts' library (scripts/lib/wine.sh): a prefix
# made by wineboot, a copy of a ready prefix, a copy cut short made again, and the claim that gives each
# session a prefix no other session uses. Each road is a test of its own:
#
#   wine-prefix.sh <road> <bin folder>
#   wine-prefix.sh --roads          the roads, one a line
#
# The prefixes are made beside the suite's own (a copy hard-links Wine's
# DLLs, which needs the same filesystem) and removed at the end.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/lib.sh"

roads=(MadeByWineboot CopyAndCopyCutShort ClaimReleaseClaim ClaimPassesAPrefixInUse)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: wine-prefix.sh <road> <bin folder>}

base=$WINEPREFIX
[ -f "$base/.kestro-ready" ] || { echo "FAIL: the suite's prefix $base is not ready"; exit 1; }
scratch=$(mktemp -d "$base-test.XXXXXX")
cleanup() {
    local status=$?
    stop_wine_session
    rm -rf "$scratch"
    [ $status != 0 ] || echo "ok: $road"
    exit $status
}
trap cleanup EXIT
fail() { echo "FAIL [$road]: $*"; exit 1; }

same_file() { [ "$(stat -c '%d %i' "$1")" = "$(stat -c '%d %i' "$2")" ]; }

case "$road" in
MadeByWineboot)
    made=$scratch/made
    ensure_wine_prefix "$made" 2>/dev/null || fail "no prefix was made"
    [ -f "$made/.kestro-ready" ] && [ -f "$made/system.reg" ] || fail "the prefix made is not ready"
    [ -f "$made/drive_c/windows/Fonts/marlett.ttf" ] || fail "the prefix made has not Wine's fonts"
    grep -F '"Managed"="N"' "$made/user.reg" >/dev/null || fail "the prefix made has not the settings for Xvfb"
    ;;
CopyAndCopyCutShort)
    copy=$scratch/copy
    kernel=drive_c/windows/system32/kernel32.dll
    ensure_wine_prefix "$copy" "$base" 2>/dev/null || fail "no copy was made"
    [ -f "$copy/.kestro-ready" ] && [ -f "$copy/system.reg" ] || fail "the copy is not ready"
    same_file "$base/$kernel" "$copy/$kernel" || fail "Wine's DLLs were copied, not linked"
    ! same_file "$base/system.reg" "$copy/system.reg" || fail "the registry is shared with the prefix it came from"
    [ ! -e "$copy/.kestro-session" ] || fail "the copy holds the other prefix's session lock"
    # A copy cut short: its marker missing, and something of the cut copy left.
    rm "$copy/.kestro-ready"
    touch "$copy/left-by-a-cut-copy"
    ensure_wine_prefix "$copy" "$base" 2>/dev/null || fail "the cut copy was not made again"
    [ -f "$copy/.kestro-ready" ] || fail "the copy made again is not ready"
    [ ! -e "$copy/left-by-a-cut-copy" ] || fail "what the cut copy left is still there"
    ;;
ClaimReleaseClaim)
    # WINEPREFIX is the base of the claims; no server runs in it.
    export WINEPREFIX=$scratch/base
    make_session_folder || fail "no session folder"
    claim_wine_prefix || fail "the free prefix was not claimed"
    [ "$WINEPREFIX" = "$scratch/base" ] || fail "the free base prefix was not the one claimed: $WINEPREFIX"
    # Another session, while this one holds the base: the first slot beside it.
    other=$(KESTRO_SESSION_DIR=$(mktemp -d "$scratch/other.XXXXXX") &&
        WINEPREFIX=$scratch/base && claim_wine_prefix && echo "$WINEPREFIX")
    [ "$other" = "$scratch/base-session-1" ] || fail "a second session took \"$other\", not the first free slot"
    release_wine_prefix
    [ "$WINEPREFIX" = "$scratch/base" ] || fail "a release did not give back the base: $WINEPREFIX"
    claim_wine_prefix || fail "the released prefix was not claimed again"
    [ "$WINEPREFIX" = "$scratch/base" ] || fail "the released base was not claimed again: $WINEPREFIX"
    ;;
ClaimPassesAPrefixInUse)
    # A wineserver started by hand in the base prefix, with no session's lock.
    export WINEPREFIX=$scratch/base
    mkdir -p "$WINEPREFIX"
    wineserver -p || fail "no wineserver was started"
    served() { wineserver_of "$scratch/base" >/dev/null; }
    for ((tries = 0; tries < 300; tries++)); do served && break; sleep 0.1; done
    served || { wineserver -k; fail "the wineserver of $scratch/base was not found"; }
    make_session_folder || fail "no session folder"
    claim_wine_prefix
    claimed=$?
    WINEPREFIX=$scratch/base wineserver -k
    [ $claimed = 0 ] || fail "no prefix was claimed"
    [ "$WINEPREFIX" = "$scratch/base-session-1" ] || fail "a prefix in use was claimed: $WINEPREFIX"
    ;;
*)
    fail "no such road"
    ;;
esac
