#!/usr/bin/env bash
# ./run without a display, end to end: the program on a virtual screen, shown
# by a VNC server and noVNC's page; headless Chromium opens the page that
# ./run prints, and the page must show what the virtual screen shows. Each
# road is a test of its own:
#
#   how the run ends       its dialog closed by a click through the page
#                          (ClosedInTheBrowser), Ctrl+C (CtrlC, also with
#                          --timeline, whose picture is drawn, and while
#                          another program holds the first free port from
#                          6080 on), the terminal's close (TerminalClose),
#                          TERM, HUP or kill -9 to ./run alone (Terminated,
#                          HungUp, Killed); ./run's status says which, and
#                          nothing of the run is left after it ended
#   who can reach it       another local user reaches neither the screen,
#                          the VNC server, the bridge nor the run's secrets
#                          (OnlyItsUser); a page of another origin cannot
#                          connect, even with the token (OtherOrigin)
#   runs side by side      two ./run, the first ended while the second goes
#                          on (TwoRunsSideBySide)
#
# Every road's ./run runs beside the test suite's own Wine session, whose
# wineserver must still run when the road ends.
#
#   screen-e2e.sh <road> <bin folder with the programs and Kestro.dll>
#   screen-e2e.sh --roads          the roads, one a line
#
# ./run runs in a console of its own (tmux, scripts/lib.sh), as a user runs
# it, so that Ctrl+C and the terminal's close reach it as they reach a
# user's. Every wait is for an event (a line of ./run, the page's
# connection, a process gone), bounded generously; none is a fixed time.
# OnlyItsUser needs root, to be another user (runuser); without it the road
# is skipped (status 77).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/lib.sh"

roads=(ClosedInTheBrowser CtrlC TerminalClose TimelineAndCtrlC FirstFreePortTaken Terminated HungUp Killed
       OnlyItsUser OtherOrigin TwoRunsSideBySide)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: screen-e2e.sh <road> <bin folder>}
bin=$(cd "${2:?usage: screen-e2e.sh <road> <bin folder>}" && pwd)
program=quillet
skipped=77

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

fail() {
    local console
    echo "FAIL [$road]: $*"
    for console in "${KESTRO_CONSOLE_NAMES[@]}"; do
        echo "----- ./run's output ($console) -----"
        console_screen "$console"
    done
    echo "--------------------------"
    exit 1
}

# --- A run and what belongs to it ---

output() { console_screen "$1"; }

# wait_for <console> <seconds> <text> : until that ./run's output shows the text.
wait_for() {
    console_wait "$1" "$3" "$2"
    case $? in
    0) ;;
    2) fail "./run ($1) ended, with status $(console_status "$1"), before \"$3\"" ;;
    *) fail "no \"$3\" within $2 s ($1)" ;;
    esac
}

# start_run <console> [option...] : ./run of the program in a console of
# its own, until it started the program; then reads what it printed and
# what it runs into run_<field>[<console>].
declare -A run_address run_screen run_pid run_session run_prefix run_members
start_run() {
    local console=$1
    shift
    console_start --size 250x50 "$console" env -u DISPLAY ./run --bin "$bin" "$program" "$@" ||
        fail "tmux could not start a console"
    wait_for "$console" 120 "on the simulated Kestro driver"
    run_address[$console]=$(output "$console" | sed -n 's|^run: to see it in a browser, open \(http://127\.0\.0\.1:[0-9]*/vnc\.html#.*\)$|\1|p')
    [ -n "${run_address[$console]}" ] || fail "./run ($console) printed no address of noVNC's page on 127.0.0.1"
    run_screen[$console]=$(output "$console" | sed -n 's/^run: no display is set; .* runs on the virtual screen \(:[0-9]*\)$/\1/p')
    [ -n "${run_screen[$console]}" ] || fail "./run ($console) named no virtual screen"
    run_pid[$console]=$(ps -eo pid=,pgid=,args= |
        awk -v group="$(console_group "$console")" '$2 == group && $3 == "bash" && $4 == "./run" { print $1 }')
    [ -n "${run_pid[$console]}" ] || fail "no ./run among the processes ($console)"
    # The session's private folder holds the screen's authority file, and
    # names the session's prefix; every process of the session holds the
    # prefix's lock open.
    run_session[$console]=$(ps -o args= --ppid "${run_pid[$console]}" |
        sed -n 's|^Xvfb .*-auth \([^ ]*\)/xauthority .*|\1|p')
    [ -n "${run_session[$console]}" ] || fail "./run ($console) started no Xvfb with an authority file"
    run_prefix[$console]=$(cat "${run_session[$console]}/prefix") || fail "no prefix named in ${run_session[$console]}"
    # A program whose image Wine's first loader does not take (an x86_64
    # one) starts a moment later, from Wine's start.exe.
    local tries=600 name members missing
    while :; do
        run_members[$console]=$(holders_of "${run_prefix[$console]}/.kestro-session")
        members=$(described ${run_members[$console]})
        missing=""
        for name in "${run_servers[@]}"; do grep " $name" <<<"$members" >/dev/null || missing+=" $name"; done
        [ -n "$missing" ] || break
        tries=$((tries - 1))
        [ $tries -gt 0 ] || fail "no$missing among the run's processes ($console) within 60 s: $members"
        sleep 0.1
    done
}

# The processes of a run, by name, that must run as long as its program runs.
run_servers=(Xvfb x11vnc websockify wineserver "$program.exe")

# servers_of <console> : those processes of the run.
servers_of() {
    local name
    for name in "${run_servers[@]}"; do described ${run_members[$1]} | awk -v name="$name" 'index($2, name) == 1 { print $1 }'; done
}

# holders_of <file> : the processes that hold the file open, one PID a line.
holders_of() {
    local fd
    for fd in /proc/[0-9]*/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" != "$1" ] || { fd=${fd#/proc/}; echo "${fd%%/*}"; }
    done | sort -un
}

# running <pid...> : those of the processes that still run (not zombies).
running() {
    local pid
    for pid in "$@"; do
        case $(ps -o stat= -p "$pid" 2>/dev/null) in "" | Z*) ;; *) echo "$pid" ;; esac
    done
}

# gone_within <seconds> <pid...> : until none of the processes runs; prints
# those still running when the bound passed.
gone_within() {
    local tries=$(($1 * 10)) left
    shift
    while left=$(running "$@") && [ -n "$left" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "$left"; return 1; }
        sleep 0.1
    done
}

# described <pid...> : the processes, "PID NAME" each.
described() { local pid; for pid in "$@"; do echo "$pid $(ps -o comm= -p "$pid")"; done; }

# run_processes <console> : every process of the console's group and every
# descendant of its ./run (also those of a session of their own, as the
# session's watchdog), each with its parent, group, state, the kernel call
# it waits in, its age in seconds and its command line, for a run that
# hangs.
run_processes() {
    ps -eo pid=,ppid=,pgid=,stat=,wchan:20=,etimes=,args= |
        awk -v group="$(console_group "$1")" -v top="${run_pid[$1]}" '
            { line[$1] = $0; parent[$1] = $2; leader[$1] = $3 }
            END {
                for (p in line) {
                    keep = leader[p] == group
                    for (q = p; !keep && (q in parent) && q > 1; q = parent[q]) keep = q == top
                    if (keep) print line[p]
                }
            }'
}

# check_listening <console> : each server listens on the loopback
# addresses only, and the ports printed are the servers' own.
check_listening() {
    local console=$1 pid exposed port name
    for pid in ${run_members[$console]}; do
        exposed=$(ss -Hltnp 2>/dev/null | grep -F "pid=$pid," | awk '$4 !~ /^(127\.0\.0\.1|\[::1\]):/ { print $4 }')
        [ -z "$exposed" ] || fail "a server listens beyond this machine: $exposed ($(described "$pid"))"
    done
    port=${run_address[$console]#http://127.0.0.1:}
    port=${port%%/*}
    for name in websockify x11vnc; do
        [ "$name" = websockify ] || port=$(output "$console" | sed -n 's/^run: to see it, connect a VNC viewer to port \([0-9]*\) .*/\1/p')
        [ -n "$port" ] || fail "./run printed no port for $name"
        ss -Hltnp "sport = :$port" | grep -F "\"$name\"" >/dev/null ||
            fail "./run printed port $port for $name, where $name does not listen"
    done
    output "$console" | grep -F "ssh -L $port:127.0.0.1:$port " >/dev/null || fail "no SSH tunnel line for port $port"
}

# expect_ended <console> <status|-> <bound> : ./run ended with that status
# (- for a closed terminal, where no status is left), and nothing of the
# run still runs within the bound: no process of its session, no private
# folder.
expect_ended() {
    local console=$1 expected=$2 bound=$3 left begun=$SECONDS
    gone_within 120 "${run_pid[$console]}" >/dev/null ||
        fail "./run ($console) did not end within 120 s; its processes then:" $'\n' "$(run_processes "$console")"
    left=$(gone_within "$bound" ${run_members[$console]}) ||
        fail "processes of the run ($console) still run $bound s after ./run ended: $(described $left)"
    while [ -e "${run_session[$console]}" ] && [ $((SECONDS - begun)) -le "$bound" ]; do sleep 0.1; done
    [ ! -e "${run_session[$console]}" ] || fail "the run's private folder ${run_session[$console]} is left"
    if [ "$expected" != - ]; then
        console_wait_gone "$console" 30 || fail "the console's command ($console) did not end"
        [ "$(console_status "$console")" = "$expected" ] ||
            fail "./run ($console) ended with status $(console_status "$console"), not $expected"
    fi
    ended_in=$((SECONDS - begun))
}

# page_shows_screen <console> [close] : the printed address shows the
# virtual screen in headless Chromium (then closes the dialog through it).
page_shows_screen() {
    XAUTHORITY=${run_session[$1]}/xauthority /usr/bin/python3 "$here/page_shows_screen.py" "${run_address[$1]}" \
        "${run_screen[$1]}" "$(program_caption "$program")" "$work" "${@:2}" || {
        keep=yes
        fail "the page did not show the virtual screen (the pictures, if any, are in $work)"
    }
}

# as_another_user <check> <argument...> : peer_checks.py as user nobody.
as_another_user() { runuser -u nobody -- /usr/bin/python3 - "$@" <"$here/peer_checks.py"; }

# only_its_user <console> : another local user reaches none of the run.
only_its_user() {
    local console=$1 token password vnc_port web_port session=${run_session[$1]}
    token=$(sed -n 's/.*token%3D\([0-9a-f]*\).*/\1/p' <<<"${run_address[$console]}")
    password=$(sed -n 's/.*&password=\([A-Za-z0-9]*\)$/\1/p' <<<"${run_address[$console]}")
    [ ${#token} -ge 32 ] || fail "the address carries no token of at least 128 bits: ${run_address[$console]}"
    [ -n "$password" ] || fail "the address carries no VNC password"
    vnc_port=$(output "$console" | sed -n 's/^run: to see it, connect a VNC viewer to port \([0-9]*\) .*/\1/p')
    web_port=${run_address[$console]#http://127.0.0.1:}
    web_port=${web_port%%/*}
    as_another_user x11 "${run_screen[$console]#:}" || fail "another user reached the virtual screen"
    as_another_user vnc "$vnc_port" || fail "another user reached the VNC server"
    as_another_user web "$web_port" "http://127.0.0.1:$web_port" || fail "another user reached the bridge without the token"
    as_another_user unreadable "$session" "$session/xauthority" "$session/web-tokens" ||
        fail "another user can read the run's secrets"
    KESTRO_PEER_SECRETS="$token $password" as_another_user unseen || fail "a command line shows the run's secrets"
    # The refusals are refusals: the run's own user gets in with the token.
    /usr/bin/python3 "$here/peer_checks.py" web-accepts "$web_port" "$token" || fail "the run's user cannot reach the bridge"
}

# --- The roads ---

[ "$road" != OnlyItsUser ] || [ "$(id -u)" -eq 0 ] || { echo "skipped: OnlyItsUser needs root, to be another user"; exit $skipped; }
cd "$root" || fail "no folder $root"
unset KESTRO_SIM_CONFIG KESTRO_SIM_TRACE
# The suite's own Wine session, which no ./run may end: its wineserver, a
# child of the suite's shell (one whose session has ended is init's).
suite_server=$(wineserver_of "$WINEPREFIX")
[ -z "$suite_server" ] || [ "$(ps -o ppid= -p "$suite_server" | tr -d ' ')" != 1 ] || suite_server=""

if [ "$road" = TwoRunsSideBySide ]; then
    start_run first
    start_run second
    [ "${run_screen[first]}" != "${run_screen[second]}" ] || fail "both runs are on the screen ${run_screen[first]}"
    [ "${run_address[first]}" != "${run_address[second]}" ] || fail "both runs printed ${run_address[first]}"
    [ "${run_prefix[first]}" != "${run_prefix[second]}" ] || fail "both runs use the Wine prefix ${run_prefix[first]}"
    second_servers=$(servers_of second)
    console_keys first C-c
    expect_ended first 130 30
    left=$(running $second_servers)
    [ "$left" = "$second_servers" ] ||
        fail "the first run's end ended processes of the second: $(described $(comm -13 <(sort <<<"$left") <(sort <<<"$second_servers")))"
    page_shows_screen second
    console_keys second C-c
    expect_ended second 130 30
else
    options=()
    [ "$road" != TimelineAndCtrlC ] || options=(--timeline)
    # A port that another program holds is never taken: the first free one
    # from 6080 on is held here, so ./run must print another. Mostly a later
    # one; but where other runs on this machine held the ports before it, one
    # of those may be free again by the time ./run looks, and that one is
    # as good (check_listening sees that the port is ./run's own server's).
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
    start_run run "${options[@]}"
    check_listening run
    web_port=${run_address[run]#http://127.0.0.1:}
    web_port=${web_port%%/*}
    [ -z "$taken" ] || [ "$web_port" -ne "$taken" ] || fail "./run printed port $web_port, though it was held"
    if [ "$road" = TimelineAndCtrlC ]; then
        runs=$(output run | sed -n "s|^run: the run's timeline, tap and trace go to \(.*\)\$|\1|p")
        [ -n "$runs" ] || fail "./run named no run folder"
    fi
    case $road in
    ClosedInTheBrowser) page_shows_screen run close ;;
    CtrlC | TimelineAndCtrlC | FirstFreePortTaken | TerminalClose) page_shows_screen run ;;
    OnlyItsUser) only_its_user run ;;
    OtherOrigin) /usr/bin/python3 "$here/other_origin.py" "${run_address[run]}" || fail "a page of another origin connected" ;;
    esac
    # The program's end, as each road makes it, and ./run's status for it.
    case $road in
    ClosedInTheBrowser) expected=0 ;;
    CtrlC | TimelineAndCtrlC | FirstFreePortTaken | OnlyItsUser | OtherOrigin) console_keys run C-c; expected=130 ;;
    TerminalClose) console_hang_up run; expected=- ;;
    Terminated) kill -TERM "${run_pid[run]}"; expected=143 ;;
    HungUp) kill -HUP "${run_pid[run]}"; expected=129 ;;
    Killed) kill -KILL "${run_pid[run]}"; expected=137 ;;
    esac
    expect_ended run "$expected" 30
    # The run's picture is drawn once the program and the servers have ended.
    if [ "$road" = TimelineAndCtrlC ]; then
        [ -s "$runs/timeline.png" ] || fail "./run drew no picture of the run, $runs/timeline.png"
    fi
fi
if [ -n "$suite_server" ] && [ -z "$(running "$suite_server")" ]; then
    fail "the test suite's wineserver ($suite_server) ended with the run"
fi
echo "ok: $road (everything of the run ended ${ended_in} s after ./run$([ -z "$suite_server" ] || echo "; the suite's wineserver still runs"))"
