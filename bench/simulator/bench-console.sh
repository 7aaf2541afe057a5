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
source "$root/scripts/wine-env"

for file in dravik.exe Kestro.dll; do
    [ -f "$bin/$file" ] || { echo "$bin/$file is missing"; exit 1; }
done
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-console.XXXXXX")
socket="bench-console-$$-$RANDOM"   # our own tmux server
pane_pid=""
tm() { tmux -L "$socket" "$@"; }
cleanup() {
    [ -n "$pane_pid" ] && kill -HUP -- "-$pane_pid" 2>/dev/null
    tm kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

screen() { tm capture-pane -p -J -S - -t bench 2>/dev/null; }

# wait_until <seconds> <command...> : bounded wait for a condition.
wait_until() {
    local tries=$(($1 * 10))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
on_screen() { screen | grep -qF -- "$1"; }
callbacks_at_least() { [ "$(grep -c ' callback(' "$trace" 2>/dev/null)" -gt "$1" ]; }

# run <rate> <scale> : one run of dravik; prints its figures.
run() {
    local rate=$1 scale=$2 dir="$work/$1"
    mkdir -p "$dir"
    trace="$dir/trace.txt"
    cat >"$dir/pane.sh" <<EOF
cd '$bin'
export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export KESTRO_SIM_TRACE='Z:$trace' KESTRO_SIM_RATE_SCALE='$scale'
unset KESTRO_SIM_CONFIG
wine ./dravik.exe
echo \$? >'$dir/status'
exec sleep 3600
EOF
    tm new-session -d -x 120 -y 40 -s bench "bash '$dir/pane.sh'" || { echo "tmux could not start"; return 1; }
    pane_pid=$(tm display-message -p -t bench '#{pane_pid}')
    # Keys sent right after a prompt may reach the console before the
    # program reads it: wait a little after each prompt.
    wait_until 30 on_screen "Please selection board" || { echo "no board prompt"; return 1; }
    sleep 0.3
    tm send-keys -t bench 1 Enter
    wait_until 10 on_screen "Please selection Gain Code:" || { echo "no gain prompt"; return 1; }
    sleep 0.3
    tm send-keys -t bench 0 Enter
    local seconds=$((blocks * 4096 / rate + 30))
    wait_until "$seconds" callbacks_at_least "$blocks" || { echo "fewer than $blocks callbacks"; return 1; }
    tm send-keys -t bench x
    wait_until 10 on_screen "Press any key" || echo "(no final pause shown)"
    tm send-keys -t bench q
    wait_until 10 test -f "$dir/status"
    kill -HUP -- "-$pane_pid" 2>/dev/null
    pane_pid=""
    tm kill-session -t bench 2>/dev/null

    awk -v what="$rate Hz / 4096" -v n="$blocks" '
        function report(name, v, k,    i, j, t, p99, worst, median) {
            for (i = 2; i <= k; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            median = v[int((k + 1) / 2)]; p99 = v[int(k * 0.99 + 0.999999)]; worst = v[k]
            printf "   %-18s %-15s (%d): median %.3f ms, p99 %.3f ms (%.2f x goal 1 ms), worst %.3f ms (%.2f x goal 5 ms)\n",
                   what, name, k, median, p99, p99 / 1.0, worst, worst / 5.0
        }
        $2 ~ /^callback\(/ && cb < n {
            due = substr($4, 5) + 0; cb++; c[cb] = $1 - due; pending = 1; next
        }
        $2 ~ /^Qlem_GetAIBuffer\(/ && pending { f[++fe] = $1 - due; pending = 0 }
        END { report("callback start", c, cb); report("fetch return", f, fe) }
    ' "$trace"
}

echo "dravik.exe in a tmux console, $blocks blocks per rate ($(basename "$(dirname "$bin")"))"
run 10000 1
run 250000 25
