#!/usr/bin/env bash
# ./run without a display, end to end: the program on a virtual screen, shown
# by a VNC server and noVNC's page; headless Chromium opens the page that
# ./run prints, and the page must show what the virtual screen shows. Then
# the program ends by one of the roads below (its dialog closed by a click
# through the page, Ctrl+C, the terminal's close, Ctrl+C of a run with
# --timeline, whose picture is drawn; a Ctrl+C too where another program
# holds the first free port from 6080 on), and none of the servers that ./run
# started may still run. Each road is a test of its own:
#
#   screen-e2e.sh <road> <bin folder with the programs and Kestro.dll>
#   screen-e2e.sh --roads          the roads, one a line
#
# ./run runs in a console of its own (tmux, scripts/lib.sh), as a user runs
# it, so that Ctrl+C and the terminal's close reach it as they reach a
# user's. Every wait is for an event (a line of ./run, the page's
# connection, a process gone), bounded generously; none is a fixed time.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/lib.sh"

roads=(ClosedInTheBrowser CtrlC TerminalClose TimelineAndCtrlC FirstFreePortTaken)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: screen-e2e.sh <road> <bin folder>}
bin=$(cd "${2:?usage: screen-e2e.sh <road> <bin folder>}" && pwd)
program=quillet

work=$(mktemp -d "${TMPDIR:-/tmp}/screen-e2e.XXXXXX")
runs=""
keep=""
squatter=""
cleanup() {
    console_stop_all
    [ -z "$squatter" ] || { kill "$squatter" 2>/dev/null; wait "$squatter" 2>/dev/null; }
    [ -z "$runs" ] || rm -rf "$runs"
    [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT

console=run
output() { console_screen "$console"; }

fail() {
    echo "FAIL [$road]: $*"
    echo "----- ./run's output -----"
    output
    echo "--------------------------"
    exit 1
}

# wait_for <seconds> <text> : until ./run's output shows the text.
wait_for() {
    console_wait "$console" "$2" "$1"
    case $? in
    0) ;;
    2) fail "./run ended, with status $(console_status "$console"), before \"$2\"" ;;
    *) fail "no \"$2\" within $1 s" ;;
    esac
}

# The servers ./run started for the screen, one "PID NAME" a line: each is
# a child of ./run's shell.
servers_of() {
    ps -eo pid=,ppid=,comm= | awk -v run="$1" '$2 == run && $3 ~ /^(Xvfb|x11vnc|websockify|wineserver)/ { print $1, $3 }'
}

# gone_within <seconds> <pid...> : until none of the processes runs.
gone_within() {
    local tries=$(($1 * 10)) pid left
    shift
    while :; do
        left=""
        for pid in "$@"; do ps -o stat= -p "$pid" 2>/dev/null | grep -qv '^Z' && left+=" $pid"; done
        [ -z "$left" ] && return 0
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "$left"; return 1; }
        sleep 0.1
    done
}

# The program's end, as each road makes it.
end_program() {
    case $1 in
    ClosedInTheBrowser) ;;  # closed through the page already
    CtrlC | TimelineAndCtrlC | FirstFreePortTaken) console_keys "$console" C-c ;;
    TerminalClose) console_hang_up "$console" ;;
    esac
}

# ---------------------------------------------------------------------------
options=()
[ "$road" != TimelineAndCtrlC ] || options=(--timeline)
# A port that another program holds is never taken: the first free one
# from 6080 on is held here, so ./run must print a later one.
taken=""
if [ "$road" = FirstFreePortTaken ]; then
    for ((taken = 6080; taken < 6180; taken++)); do [ -n "$(ss -Hltn "sport = :$taken")" ] || break; done
    /usr/bin/python3 -m http.server --bind 127.0.0.1 "$taken" >/dev/null 2>&1 &
    squatter=$!
    tries=600
    until ss -Hltnp "sport = :$taken" | grep -F "pid=$squatter," >/dev/null; do
        tries=$((tries - 1))
        kill -0 "$squatter" 2>/dev/null && [ $tries -gt 0 ] || fail "could not hold port $taken"
        sleep 0.05
    done
fi
cd "$root" || fail "no folder $root"
unset KESTRO_SIM_CONFIG KESTRO_SIM_TRACE
KESTRO_WINEPREFIX=$WINEPREFIX console_start --size 200x50 "$console" \
    env -u DISPLAY ./run --bin "$bin" "$program" "${options[@]}" ||
    fail "tmux could not start a console"
wait_for 120 "on the simulated Kestro driver"
address=$(output | sed -n 's|^run: to see it in a browser, open \(http://localhost:[0-9]*/vnc\.html?autoconnect=true\)$|\1|p')
[ -n "$address" ] || fail "./run printed no address of noVNC's page"
screen=$(output | sed -n 's/^run: no display is set; .* runs on the virtual screen \(:[0-9]*\)$/\1/p')
[ -n "$screen" ] || fail "./run named no virtual screen"
web_port=${address#http://localhost:}
web_port=${web_port%%/*}
output | grep -F "ssh -L $web_port:localhost:$web_port " >/dev/null || fail "no SSH tunnel line for port $web_port"
[ -z "$taken" ] || [ "$web_port" -gt "$taken" ] || fail "./run printed port $web_port, though port $taken was held"
if [ "$road" = TimelineAndCtrlC ]; then
    runs=$(output | sed -n "s|^run: the run's timeline, tap and trace go to \(.*\)\$|\1|p")
    [ -n "$runs" ] || fail "./run named no run folder"
fi

# ./run, among the processes of the console's group.
run_pid=$(ps -eo pid=,pgid=,args= | awk -v group="$(console_group "$console")" '$2 == group && $3 == "bash" && $4 == "./run" { print $1 }')
[ -n "$run_pid" ] || fail "no ./run among the processes"
servers=$(servers_of "$run_pid")
# A wineserver of the prefix that ran already (a test suite's) serves the
# program instead of one of ./run's own, so only the screen's are required.
for name in Xvfb x11vnc websockify; do
    grep -w "$name" <<<"$servers" >/dev/null || fail "./run started no $name: $servers"
done
# Only this machine reaches the servers: each listens on the loopback address.
for pid in $(awk '{ print $1 }' <<<"$servers"); do
    exposed=$(ss -Hltnp 2>/dev/null | grep -F "pid=$pid," | awk '$4 !~ /^(127\.0\.0\.1|\[::1\]):/ { print $4 }')
    [ -z "$exposed" ] || fail "a server listens beyond this machine: $exposed ($(grep -w "^$pid" <<<"$servers"))"
done

# The page connects, and shows the program's dialog as the screen shows it.
# On the road of the program's own end, the page's user closes it: a click
# on its close box, through the page.
then=()
[ "$road" != ClosedInTheBrowser ] || then=(close)
/usr/bin/python3 "$here/page_shows_screen.py" "$address" "$screen" "$(program_caption "$program")" "$work" \
    "${then[@]}" || {
    keep=yes
    fail "the page did not show the virtual screen (the pictures, if any, are in $work)"
}

end_program "$road"
# A hang-up ends the pane's shell too, so ./run's end is its process gone.
gone_within 120 "$run_pid" >/dev/null || fail "./run did not end within 120 s of the program's end"
left=$(gone_within 30 $(awk '{ print $1 }' <<<"$servers")) ||
    fail "servers still run after ./run ended:$(for pid in $left; do grep -w "^$pid" <<<"$servers"; done)"
# The run's picture is drawn once the program and the servers have ended.
if [ "$road" = TimelineAndCtrlC ]; then
    [ -s "$runs/timeline.png" ] || fail "./run drew no picture of the run, $runs/timeline.png"
fi
echo "ok: $road ($(wc -l <<<"$servers") servers ended: $(awk '{ print $2 }' <<<"$servers" | paste -sd' '))"
