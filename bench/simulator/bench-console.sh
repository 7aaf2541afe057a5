#!/usr/bin/env bash
# The console program as a user runs it: the real dravik.exe under Wine in a
# real console (a tmux pane, its key loop spinning), on the simulated driver.
# For each rate it answers board 1 ("KA-0416 Sim") and gain code 0, lets
# <blocks> callbacks pass, presses a key, and reads from the driver's
# time-stamped trace how late each callback started and how late its fetch
# returned against the block's due time.
#
#   bench-console.sh <folder with dravik.exe and Kestro.dll> [blocks]
#
# 10000 Hz is the program's own rate; 250000 Hz (the board's maximum) comes
# from KESTRO_SIM_RATE_SCALE=25. Prints median, 99th percentile and worst,
# each against its goal (1 ms at the 99th percentile, 5 ms at worst).
set -uo pipefail

bin=$(cd "${1:?usage: bench-console.sh <bin folder> [blocks]}" && pwd)
blocks=${2:-200}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib.sh"

for file in dravik.exe Kestro.dll; do
    [ -f "$bin/$file" ] || { echo "$bin/$file is missing"; exit 1; }
done
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-console.XXXXXX")
cleanup() {
    console_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
# The simulator's default boards.
unset KESTRO_SIM_CONFIG
warm_wine

callbacks_at_least() { [ "$(grep -c ' callback(' "$trace" 2>/dev/null)" -gt "$1" ]; }

# answer <prompt> <keys...> : the keys and Enter typed at the prompt.
answer() { console_answer bench "$@" || { echo "dravik was not answered at \"$1\""; return 1; }; }

# run <rate> <scale> : one run of dravik; prints its figures.
run() {
    local rate=$1 scale=$2 dir="$work/$1"
    mkdir -p "$dir"
    trace="$dir/trace.txt"
    cd "$bin"
    KESTRO_SIM_TRACE="Z:$trace" KESTRO_SIM_RATE_SCALE="$scale" \
        console_start bench wine ./dravik.exe || { echo "tmux could not start"; return 1; }
    answer "Please selection board" 1 || return 1
    answer "Please selection Gain Code:" 0 || return 1
    local seconds=$((blocks * 4096 / rate + 30))
    console_wait_for bench "$seconds" callbacks_at_least "$blocks" || { echo "fewer than $blocks callbacks"; return 1; }
    console_keys bench x
    console_wait bench "Press any key" 10 || echo "(no final pause shown)"
    console_keys bench q
    console_wait_gone bench 10
    console_stop bench

    PYTHONPATH="$root/scripts" /usr/bin/python3 -B -m runview.lateness "$trace" "$blocks" "$rate Hz / 4096"
}

echo "dravik.exe in a tmux console, $blocks blocks per rate ($(basename "$(dirname "$bin")"))"
run 10000 1
run 250000 25
