#!/usr/bin/env bash
# dravik end to end: the real dravik.exe under Wine in a real console (a tmux
# pane; the key test needs a console, a pipe never shows a key press), on the
# simulated driver with board files of its own.
#
#   dravik-e2e.sh <folder with dravik.exe and Kestro.dll>
#
# Each run types its answers and keys with send-keys and reads the screen
# with capture-pane, waiting a bounded time for each text. A failure names
# the check and shows the screen and the driver's trace.
set -uo pipefail

bin=$(cd "${1:?usage: dravik-e2e.sh <bin folder>}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/wine-env"

for file in dravik.exe Kestro.dll; do
    [ -f "$bin/$file" ] || { echo "FAIL: $bin/$file is missing"; exit 1; }
done
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-e2e.XXXXXX")
socket="dravik-e2e-$$-$RANDOM"   # our own tmux server, never another one
session=""
pane_pid=""

tm() { tmux -L "$socket" "$@"; }

stop_session() {
    if [ -n "$pane_pid" ]; then
        # The pane's shell leads its own process group: dravik and the
        # command interpreter it started belong to it.
        kill -HUP -- "-$pane_pid" 2>/dev/null || true
        pane_pid=""
    fi
    [ -n "$session" ] && tm kill-session -t "$session" 2>/dev/null
    session=""
}
cleanup() {
    stop_session
    tm kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Start Wine's background services detached from our output first, so that
# they do not hold the test's output pipe open.
wine cmd /c exit </dev/null >/dev/null 2>&1

run=""        # the current run's folder
passed=0

screen() { tm capture-pane -p -J -S - -t "$session" 2>/dev/null; }

fail() {
    echo "FAIL [$run]: $*"
    echo "----- screen -----"
    screen
    echo "----- driver trace -----"
    cat "$work/$run/trace.txt" 2>/dev/null
    echo "------------------------"
    exit 1
}

# start_run <name> : starts dravik in a fresh 120 x 40 console, with the board
# file read from standard input.
start_run() {
    stop_session
    run=$1
    session=$1
    local dir="$work/$run"
    mkdir -p "$dir"
    cat >"$dir/boards.txt"
    cat >"$dir/pane.sh" <<EOF
cd '$bin'
export WINEPREFIX='$WINEPREFIX' WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export KESTRO_SIM_CONFIG='Z:$dir/boards.txt' KESTRO_SIM_TRACE='Z:$dir/trace.txt'
wine ./dravik.exe
echo \$? >'$dir/status.part' && mv '$dir/status.part' '$dir/status'
exec sleep 3600
EOF
    tm new-session -d -x 120 -y 40 -s "$session" "bash '$dir/pane.sh'" ||
        fail "tmux could not start a session"
    pane_pid=$(tm display-message -p -t "$session" '#{pane_pid}')
}

# wait_for <seconds> <text> : until the screen contains the text.
wait_for() {
    local tries=$(($1 * 10)) text=$2
    while [ "$tries" -gt 0 ]; do
        screen | grep -qF -- "$text" && return 0
        [ -f "$work/$run/status" ] && fail "dravik ended while the screen lacked \"$text\""
        sleep 0.1
        tries=$((tries - 1))
    done
    fail "no \"$text\" on the screen within $1 s"
}

# wait_for_count <seconds> <n> : until a count line shows at least n.
wait_for_count() {
    local tries=$(($1 * 10))
    while [ "$tries" -gt 0 ]; do
        [ "$(counts | tail -n 1)" -ge "$2" ] 2>/dev/null && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    fail "the callback count did not reach $2 within $1 s"
}

# The numbers of the count lines, in screen order. The final pause's text
# may follow the last one on its line.
counts() { screen | sed -n 's/^Callback Count = \([0-9][0-9]*\).*$/\1/p'; }

# expect_lines <first> <what> : the screen's lines from <first> on are
# exactly the lines on standard input.
expect_lines() {
    local first=$1 what=$2 expected actual
    expected=$(cat)
    local n
    n=$(printf '%s\n' "$expected" | wc -l)
    actual=$(screen | sed -n "${first},$((first + n - 1))p")
    if [ "$actual" != "$expected" ]; then
        fail "$what differs from what is expected:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"))"
    fi
}

# The driver's traced calls, each without its time stamp.
calls() { sed -E 's/^[0-9]+\.[0-9]{3} //' "$work/$run/trace.txt" 2>/dev/null; }

# expect_trace <regular expression> <what> : a line of the driver's trace
# matches it whole.
expect_trace() {
    calls | grep -xE -- "$1" >/dev/null || fail "$2: no trace line matches /$1/"
}

expect_growing_counts() {
    local previous=0 n lines=0
    for n in $(counts); do
        [ "$n" -gt "$previous" ] || fail "count line $n follows $previous: counts must grow"
        previous=$n
        lines=$((lines + 1))
    done
    [ "$lines" -ge "$1" ] || fail "only $lines count lines, $1 expected"
}

# The key that ended the loop must not also end the pause: after the pause's
# prompt shows, dravik still runs and the screen stays as it is; only a new
# key ends it.
expect_pause_waits_then_exits() {
    wait_for 10 "Press any key"
    local before
    before=$(screen)
    sleep 1.5
    [ -f "$work/$run/status" ] && fail "the final pause returned without a new key"
    [ "$(screen)" == "$before" ] || fail "the screen changed during the final pause (acquisition not stopped?)"
    tm send-keys -t "$session" q
    local tries=100
    until [ -f "$work/$run/status" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "dravik did not end within 10 s of the key for the pause"
        sleep 0.1
    done
    local status
    status=$(cat "$work/$run/status")
    [ "$status" = 0 ] || fail "exit status $status, where the pause's result 0 is expected"
}

pass() { echo "ok: $run"; passed=$((passed + 1)); }

# ---------------------------------------------------------------------------
# A full run: the board table, both prompts, growing counts, stop on a key.
start_run table-and-counts <<'EOF'
# no name on the first board: the preset text stands for it
board noname channels=16 model=0x1608 vendor=0x1d7a device=0x1608 subvendor=0x1d7a subdevice=0x0001 subaux=0x01
# 20 characters: the driver writes 19, the table shows 15
board "KA-9920-WIDEBAND-X20" channels=8 model=0xabcdef12 vendor=0xbeef device=0xcafe subvendor=0x10 subdevice=0x200 subaux=0xa0
board "Broken" unreadable
# no name on a later board: the previous board's name stays in the buffer
board noname channels=4 model=0x416 vendor=0x1d7a device=0x416 subvendor=0x1d7a subdevice=0x2 subaux=0x2
board "KA-0416 Sim" channels=4 bits=16 maxrate=250000 model=0 vendor=0xffff device=0x1 subvendor=0x0 subdevice=0xffff subaux=0xff
EOF
wait_for 30 "Please selection board"
expect_lines 1 "the board table" <<'EOF'
The Total Boards is 5
ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux
Unknow Device 0x1608 0x1d7a 0x1608 0x1d7a 0x1 0x1
KA-9920-WIDEBAN 0xabcdef12 0xbeef 0xcafe 0x10 0x200 0xa0
Get Card 2 Info has Error!!!
KA-9920-WIDEBAN 0x416 0x1d7a 0x416 0x1d7a 0x2 0x2
KA-0416 Sim 0x0 0xffff 0x1 0x0 0xffff 0xff
Please selection board (Board 0 ~ 4)):
EOF
tm send-keys -t "$session" "  4 and the rest of the line" Enter
wait_for 10 "Please selection Gain Code:"
# The console was cleared: the gain menu is the first thing on it.
expect_lines 1 "the gain menu" <<'EOF'
0:Bipolar +/- 10V
1:Bipolar +/- 5V
2:Bipolar +/- 2.5V
3:Bipolar +/- 1.25V
Please selection Gain Code:
EOF
tm send-keys -t "$session" "2" Enter
wait_for 10 "Qlem_StartAI Successfull!!!"
expect_lines 6 "the lines after the gain code" <<'EOF'
2

SetEvent Successfull!!!
Qlem_StartAI Successfull!!!
EOF
wait_for_count 15 3
expect_growing_counts 3
expect_lines 10 "the first callback" <<'EOF'
Take Data
Get Data
Callback Count = 1
EOF
# An arrow key (two codes) and a letter end the loop; all of them are taken.
tm send-keys -t "$session" Left x
expect_pause_waits_then_exits
expect_growing_counts 3
expect_trace 'Qlem_ConfigAI\(4, 2, 40960, 1, 0\) = 0' "configure the typed board"
expect_trace 'Qlem_SetAIEvent\(4, 3, 1, ptr, ptr, 4096\) = 0' "register the callback"
expect_trace 'Qlem_StartAI\(4, 0, 2, 10000, 0\) = 0' "start with the typed gain code"
expect_trace 'Qlem_GetAIBuffer\(4, 4096, ptr\) = 0' "fetch in the callback"
ending=$(calls | grep -E '^Qlem_(StopAI|ClearAIEvent|CloseDriver)' | tail -n 3)
[ "$ending" == $'Qlem_StopAI(4) = 0\nQlem_ClearAIEvent(4, 0) = 0\nQlem_CloseDriver() = 0' ] ||
    fail "stop, clear and close are not the last calls, in this order: $ending"
pass

# ---------------------------------------------------------------------------
# Every failing step prints its line and the program goes on; with neither
# a callback nor a start, no count line shows.
start_run failed-steps <<'EOF'
board "KA-1608 Sim"
fail Qlem_ConfigAI status=0x0101 call=1
fail Qlem_SetAIEvent status=0x0102 call=1
fail Qlem_StartAI status=0x0103 call=1
fail Qlem_StopAI status=0x0104 call=1
EOF
wait_for 30 "Please selection board (Board 0 ~ 0)):"
tm send-keys -t "$session" "0" Enter
wait_for 10 "Please selection Gain Code:"
tm send-keys -t "$session" "1" Enter
wait_for 10 "Qlem_StartAI Error!!!"
expect_lines 6 "the failure lines" <<'EOF'
1

Config AI Error!!
SetEvent Error!!!
Qlem_StartAI Error!!!
EOF
tm send-keys -t "$session" x
wait_for 10 "STOP AI Error!!!"
expect_pause_waits_then_exits
[ -z "$(counts)" ] || fail "count lines without any callback"
pass

# ---------------------------------------------------------------------------
# A failed fetch in the callback: its line follows "Take Data" on the same
# line, and the callback still says "Get Data" and counts. Answers too large
# for 16 bits pass their low 16 bits on.
start_run failed-fetch <<'EOF'
board "KA-1608 Sim"
board "KA-0416 Sim" channels=4
fail Qlem_GetAIBuffer status=0x0105 call=2
EOF
wait_for 30 "Please selection board (Board 0 ~ 1)):"
tm send-keys -t "$session" "65537 is board 1" Enter
wait_for 10 "Please selection Gain Code:"
tm send-keys -t "$session" "65538" Enter
wait_for_count 15 3
tm send-keys -t "$session" x
expect_pause_waits_then_exits
expect_lines 10 "the first two callbacks" <<'EOF'
Take Data
Get Data
Callback Count = 1
Take DataGet Buffer Error!!
Get Data
Callback Count = 2
EOF
expect_growing_counts 3
expect_trace 'Qlem_StartAI\(1, 0, 2, 10000, 0\) = 0' "board and gain code from the low 16 bits"
expect_trace 'Qlem_GetAIBuffer\(1, 4096, ptr\) = [1-9][0-9]*' "the injected fetch failure"
pass

# ---------------------------------------------------------------------------
# No boards, and answers that are not numbers: the board prompt shows -1, a
# bad board answer gives 0 and leaves nothing behind for the gain prompt
# (which waits for its own answer), and a gain code beyond 32 bits gives 0.
start_run no-boards <<'EOF'
# a machine without boards
EOF
wait_for 30 "Please selection board"
expect_lines 1 "the empty board table" <<'EOF'
The Total Boards is 0
ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux
Please selection board (Board 0 ~ -1)):
EOF
tm send-keys -t "$session" "abc 1" Enter
wait_for 10 "Please selection Gain Code:"
sleep 1
screen | grep -q "Error\|Successfull" && fail "the gain prompt did not wait for its answer"
tm send-keys -t "$session" "99999999999" Enter
wait_for 10 "Qlem_StartAI Error!!!"
expect_lines 6 "the failure lines of a board that does not exist" <<'EOF'
99999999999

Config AI Error!!
SetEvent Error!!!
Qlem_StartAI Error!!!
EOF
tm send-keys -t "$session" x
wait_for 10 "STOP AI Error!!!"
expect_pause_waits_then_exits
expect_trace 'Qlem_ConfigAI\(0, 2, 40960, 1, 0\) = [1-9][0-9]*' "a bad board answer is board 0"
expect_trace 'Qlem_StartAI\(0, 0, 0, 10000, 0\) = [1-9][0-9]*' "a gain code beyond 32 bits is 0"
pass

echo "dravik end to end: $passed runs passed"
