#!/usr/bin/env bash
# show_dialog.exe on a real program: quillet's run started, held between two
# passes, let go on for more passes, then stopped and the program ended. The
# tool reads the simulated driver's trace to find the passes, so a change of
# the trace's lines that it no longer reads fails here.
#
#   show-dialog.sh <folder with show_dialog.exe, quillet.exe and Kestro.dll>
#
# Every wait is for a line of the tool (bounded generously), never a fixed time.
set -uo pipefail

bin=$(cd "${1:?usage: show-dialog.sh <bin folder>}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/wine-env"

work=$(mktemp -d "${TMPDIR:-/tmp}/show-dialog.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTRO_SIM_TRACE="Z:$work/trace.txt"
unset KESTRO_SIM_CONFIG

fail() {
    echo "FAIL: $1"
    echo "--- the trace:"
    tail -n 20 "$work/trace.txt" 2>/dev/null
    exit 1
}
# expect <what> : the tool's next line starts with <what>.
expect() {
    local line=""
    read -r -t 60 line <&"${SHOW[0]}" || fail "show_dialog printed no \"$1\""
    line=${line%$'\r'}
    [[ "$line" == "$1"* ]] || fail "show_dialog printed \"$line\", not \"$1\""
}

cd "$bin"
# scripts/wine-run judges the program as the suite's tests are judged: a
# crash fails it whatever its status.
coproc SHOW { "$root/scripts/wine-run" show_dialog.exe quillet.exe "Kestro Analog Input Pacer" 0 run 2>&1; }
expect ready
echo hold >&"${SHOW[1]}"
expect held
echo "passes 6" >&"${SHOW[1]}"
expect "passes 6"
echo >&"${SHOW[1]}"
wait "$SHOW_PID" || fail "show_dialog did not end the program through EXIT"
echo "PASS: quillet started, held between passes, run to 6 passes, ended"
