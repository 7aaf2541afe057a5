#!/usr/bin/env bash
# dravik end to end: the real dravik.exe under Wine in a real console (a tmux
# pane; the key test needs a console, a pipe never shows a key press), on the
# simulated driver with board files of its own. Each road is a test of its
# own:
#
#   dravik-e2e.sh <road> <folder with dravik.exe, Kestro.dll and console_close.exe>
#   dravik-e2e.sh --roads          the roads, one a line
#
# A road types its answers and keys into the console and reads its screen
# through the console functions of scripts/lib.sh. Every wait is for an
# event (a text on the screen, a line in the trace, the console reading its
# input, a process gone), bounded generously; none is a fixed time that the
# program has to keep. The two threads' prints are checked each on its own:
# the callback's lines in their order, the counts growing, never how the two
# threads' lines interleave. A failure names the check and shows the screen
# and the driver's trace.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../scripts/lib.sh"

roads=(TableAndCounts KeyEndsTheLoop/Left KeyEndsTheLoop/F5 KeyEndsTheLoop/Home KeyEndsTheLoop/x
       WhileCounting/CtrlC WhileCounting/ConsoleClose WhileCounting/TerminalClose
       CtrlCAtAPrompt/Board CtrlCAtAPrompt/Gain CtrlCDuringTheBoardTable CtrlCAtTheFinalPause
       FailedSteps FailedFetch NoBoards NonAsciiModelNameOnAUtf8Console)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: dravik-e2e.sh <road> <bin folder>}
bin=$(cd "${2:?usage: dravik-e2e.sh <road> <bin folder>}" && pwd)

for file in dravik.exe Kestro.dll console_close.exe; do
    [ -f "$bin/$file" ] || { echo "FAIL: $bin/$file is missing"; exit 1; }
done
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed (scripts/setup installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-e2e.XXXXXX")
# A road leaves nothing running: its console's tmux server ends with it, and
# a road whose server outlives console_stop_all fails.
cleanup() {
    local status=$? left
    console_stop_all
    rm -rf "$work"
    left=$(console_servers_left)
    if [ -n "$left" ]; then
        echo "FAIL [$road]: a tmux server of the road still runs after its end: $left"
        status=1
    fi
    [ $status != 0 ] || echo "ok: $road"
    exit $status
}
trap cleanup EXIT
warm_wine

console=dravik
screen() { console_screen "$console"; }

# The driver's trace, one call per line, without the time stamps.
# (Pipelines end in a grep that reads all its input, never grep -q: with
# pipefail, a producer cut off by an early exit would fail the pipeline.)
trace_calls() { sed -E 's/^[0-9]+\.[0-9]+ //' "$work/trace.txt" 2>/dev/null; }

fail() {
    echo "FAIL [$road]: $*"
    echo "----- screen -----"
    screen
    echo "----- driver trace -----"
    cat "$work/trace.txt" 2>/dev/null
    echo "------------------------"
    exit 1
}

# start_dravik [command...] : starts dravik (or the command that starts it)
# in a fresh 120 x 40 console, with the board file read from standard input.
start_dravik() {
    cat >"$work/boards.txt"
    [ $# -gt 0 ] || set -- wine ./dravik.exe
    cd "$bin" || fail "no folder $bin"
    KESTRO_SIM_CONFIG="Z:$work/boards.txt" KESTRO_SIM_TRACE="Z:$work/trace.txt" \
        console_start "$console" "$@" || fail "tmux could not start a console"
}

ended_text() { echo "dravik ended, with status $(console_status "$console"), while the screen lacked"; }

# wait_for <seconds> <text> : until the screen contains the text.
wait_for() {
    console_wait "$console" "$2" "$1"
    case $? in
    0) ;;
    2) fail "$(ended_text) \"$2\"" ;;
    *) fail "no \"$2\" on the screen within $1 s" ;;
    esac
}

# wait_until <seconds> <what> <command...> : until the command succeeds.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    console_wait_for "$console" "$seconds" "$@"
    case $? in
    0) ;;
    2) fail "dravik ended, with status $(console_status "$console"), before: $what" ;;
    *) fail "$what" ;;
    esac
}

# answer <prompt> <keys...> : waits for the whole prompt and for the console
# to read, then types the keys and Enter. Keys that come before the console
# reads in its own mode are edited by the terminal: their Enter becomes a
# line feed, which the console takes for Ctrl+J, and the answer is never
# taken.
answer() {
    local prompt=$1
    shift
    console_answer "$console" "$prompt" "$@"
    case $? in
    0) ;;
    1) fail "no \"$prompt\" on the screen within 60 s" ;;
    2) fail "$(ended_text) \"$prompt\"" ;;
    *) fail "the console does not read its input in its own mode" ;;
    esac
}

# expect_taken <next text> : the answer just typed was taken, so the next
# prompt or line shows; an Enter shown as ^J fails at once.
taken_or_refused() { console_shows "$console" "$1" || console_shows "$console" '^J'; }
expect_taken() {
    console_wait_for "$console" 30 taken_or_refused "$1"
    case $? in
    0) console_shows "$console" "$1" ||
        fail "the answer was not taken: its Enter came as Ctrl+J (^J), so the terminal, not the console, read it" ;;
    2) fail "$(ended_text) \"$1\"" ;;
    *) fail "no \"$1\" on the screen within 30 s of the answer" ;;
    esac
}

# The numbers of the count lines, in screen order. The callback's texts or
# the final pause's text may follow a count on its line.
counts() { screen | sed -n 's/^Callback Count = \([0-9][0-9]*\).*$/\1/p'; }

count_reached() { [ "$(counts | tail -n 1)" -ge "$1" ] 2>/dev/null; }

# wait_for_count <seconds> <n> : until a count line shows at least n.
wait_for_count() { wait_until "$1" "the callback count did not reach $2 within $1 s" count_reached "$2"; }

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

# expect_trace <regular expression> <what> : a line of the driver's trace
# matches it whole.
expect_trace() {
    trace_calls | grep -xE -- "$1" >/dev/null || fail "$2: no trace line matches /$1/"
}

# prints : the prints after the callback's registration, one a line, in
# screen order: A the start's line, T "\nTake Data", E "Get Buffer Error!!",
# G "\nGet Data", "C <n>" a count, S "\nSTOP AI Error!!!", P the final
# pause's prompt. Each print comes out whole, but the two threads' prints may
# interleave in any way: a count may stand between "Take Data" and its "Get
# Buffer Error!!", and on a slow machine the first callback may print before
# the start's line. Text that is none of these prints gives "? <text>".
prints() {
    screen | perl -e '
        local $/;
        my $text = <STDIN>;
        $text =~ s/\A.*?\nSetEvent (?:Successfull|Error)!!!//s or exit;
        $text =~ s/\s+\z//;
        while (length $text) {
            if    ($text =~ s/\A\nQlem_StartAI (?:Successfull|Error)!!!//) { print "A\n" }
            elsif ($text =~ s/\A\nTake Data//)                    { print "T\n" }
            elsif ($text =~ s/\AGet Buffer Error!!//)             { print "E\n" }
            elsif ($text =~ s/\A\nGet Data//)                     { print "G\n" }
            elsif ($text =~ s/\A\nCallback Count = (\d+)//)       { print "C $1\n" }
            elsif ($text =~ s/\A\nSTOP AI Error!!!//)             { print "S\n" }
            elsif ($text =~ s/\APress any key to continue\.\.\.//) { print "P\n" }
            else  { (my $rest = substr($text, 0, 40)) =~ s/\n/\\n/g; print "? $rest\n"; last }
        }'
}

# expect_prints <least count lines> : after the run, what each thread printed
# is whole and in its own order, and agrees with the driver's trace:
# - every callback that the driver's thread traced fetched its block: as
#   many fetches as callbacks in the trace;
# - every callback that fetched printed "Take Data", "Get Buffer Error!!"
#   if and only if its fetch failed, then "Get Data", one callback after the
#   other (a call that comes while another fetches prints nothing);
# - the count lines grow, and there are at least the given number of them;
# - the start's line comes once, before every count line;
# - nothing of either thread follows the stop's line or the final pause.
expect_prints() {
    local least=$1 list callbacks="" fetches="" previous=0 lines=0 ended="" started=""
    list=$(prints)
    local kind n
    while read -r kind n; do
        case $kind in
        A)
            [ -z "$started" ] || fail "the start's line came twice"
            started=1 ;;
        T | E | G)
            [ -z "$ended" ] || fail "a callback printed after the acquisition was stopped"
            callbacks+=$kind ;;
        C)
            [ -n "$started" ] || fail "a count line came before the start's line"
            [ -z "$ended" ] || fail "a count line came after the acquisition was stopped"
            [ "$n" -gt "$previous" ] || fail "count line $n follows $previous: counts must grow"
            previous=$n
            lines=$((lines + 1)) ;;
        S | P) ended=1 ;;
        '?') fail "text that is none of the prints: \"$n\"" ;;
        esac
    done <<<"$list"
    [ -n "$started" ] || fail "no start line among the prints"
    [ "$lines" -ge "$least" ] || fail "only $lines count lines, $least expected"
    [[ "$callbacks" =~ ^(TE?G)*$ ]] ||
        fail "a callback's lines are not \"Take Data\", [\"Get Buffer Error!!\",] \"Get Data\" in this order: $callbacks"
    # The fetches in the trace, in order: each one T G, or T E G if it failed.
    fetches=$(trace_calls | sed -nE 's/^Qlem_GetAIBuffer\([^)]*\) = (.*)$/\1/p' |
        while read -r status; do [ "$status" = 0 ] && printf 'TG' || printf 'TEG'; done)
    [ "$callbacks" = "$fetches" ] ||
        fail "the callbacks' lines ($callbacks) do not match the fetches in the trace ($fetches)"
    local called fetched
    called=$(trace_calls | grep -c '^callback(')
    fetched=$(trace_calls | grep -c '^Qlem_GetAIBuffer(')
    [ "$called" = "$fetched" ] || fail "$called callbacks in the trace, but $fetched fetches: a callback fetched nothing"
}

# expect_fetches_on_time : each fetch of the trace was made within 100 ms of
# its block's due time, the time the block was complete, which the driver's
# thread traces in its line before each call of the callback
# ("callback(board) block=k due=ms"). The bound is loose on purpose: this is
# a check that the callbacks come when their blocks are ready, not a timing
# measurement. Prints the largest lateness found.
expect_fetches_on_time() {
    local report
    report=$(awk '
        / callback\([0-9]+\) block=/ {
            for (i = 1; i <= NF; i++) if ($i ~ /^due=/) due = substr($i, 5) + 0
            block = $0; sub(/.* block=/, "", block); sub(/ .*/, "", block)
            called = 1
            next
        }
        / Qlem_GetAIBuffer\(/ {
            k++
            if (!called) { printf "fetch %d without a callback line before it\n", k; bad = 1; next }
            late = $1 - due
            if (late > worst) worst = late
            if (late > 100 || late < 0) { printf "fetch %d (block %s) at %.1f ms, due %.1f ms\n", k, block, $1, due; bad = 1 }
        }
        END { if (k == 0) print "no fetch"; else if (!bad) printf "ok %d %.1f\n", k, worst }' \
        "$work/trace.txt")
    [[ "$report" == ok* ]] || fail "a fetch more than 100 ms after its block's due time: $report"
    local ok fetches worst
    read -r ok fetches worst <<<"$report"
    echo "   ($road: $fetches fetches, the latest $worst ms after its block's due time)"
}

# The key that ended the loop must not also end the pause: after the pause's
# prompt shows, dravik still runs and the screen stays as it is; only a new
# key ends it.
expect_pause_waits_then_exits() {
    wait_for 30 "Press any key to continue..."
    local before
    before=$(screen)
    sleep 1.5
    console_ended "$console" && fail "the final pause returned without a new key"
    [ "$(screen)" == "$before" ] || fail "the screen changed during the final pause (acquisition not stopped?)"
    console_keys "$console" q
    console_wait_gone "$console" 30 || fail "dravik did not end within 30 s of the key for the pause"
    local status
    status=$(console_status "$console")
    [ "$status" = 0 ] || fail "exit status $status, where the pause's result 0 is expected"
}

# The last three driver calls are stop, clear and close, in this order, for
# the given board, and no fetch follows the stop.
expect_clean_end() {
    local ending
    ending=$(trace_calls | grep -E '^Qlem_(StopAI|ClearAIEvent|CloseDriver|GetAIBuffer)' | tail -n 3)
    [ "$ending" == "Qlem_StopAI($1) = 0"$'\n'"Qlem_ClearAIEvent($1, 0) = 0"$'\n'"Qlem_CloseDriver() = 0" ] ||
        fail "stop, clear and close are not the last calls, in this order: $ending"
}

# The processes of the pane's process group that dravik may leave behind
# and that still run: dravik itself, its console, a command interpreter it
# started; one a line. Wine's session processes that a program of the group
# started on demand (the desktop's explorer.exe, services) join the group
# too, but they belong to the session and end with it.
console_processes() {
    ps -eo pid=,pgid=,stat=,args= |
        awk -v group="$(console_group "$console")" '$2 == group && $3 !~ /^Z/ && /(dravik|conhost|cmd)\.exe/'
}

# processes_gone_within <ms> : prints the milliseconds until no process of
# console_processes is left; fails if some still run after <ms>.
# The roads below wait for the end of the processes with a bound that a
# loaded two-core machine keeps; the time it took is printed, not checked.
gone_bound_ms=15000
processes_gone_within() {
    local start now
    start=$(date +%s%N)
    while :; do
        now=$(date +%s%N)
        [ -z "$(console_processes)" ] && { echo $(((now - start) / 1000000)); return 0; }
        [ $(((now - start) / 1000000)) -le "$1" ] || return 1
        sleep 0.05
    done
}


# start_counting <board> <gain> : a run on two boards, answered, and
# counting callbacks.
start_counting() {
    start_dravik <<'BOARDS'
board "KA-1608 Sim"
board "KA-0416 Sim" channels=4
BOARDS
    answer "Please selection board (Board 0 ~ 1)):" "$1"
    answer "Please selection Gain Code:" "$2"
    expect_taken "Qlem_StartAI Successfull!!!"
}

# expect_ended_by_the_handler <screen before the event> : after a Ctrl+C or
# the console's close, the process ends (within a bound that a loaded
# machine keeps) without going on: the handler's close is the last driver
# call and the only close, no line of a
# driver call follows the event, and there is no final pause. Sets gone_ms.
expect_ended_by_the_handler() {
    local before_lines last after
    before_lines=$(printf '%s\n' "$1" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' | wc -l)
    gone_ms=$(processes_gone_within "$gone_bound_ms") ||
        fail "dravik's console processes still run 15 s after the event: $(console_processes)"
    last=$(trace_calls | grep -E '^Qlem_' | tail -n 1)
    [ "$last" = "Qlem_CloseDriver() = 0" ] || fail "the last driver call is not the handler's close: $last"
    [ "$(trace_calls | grep -c '^Qlem_CloseDriver(')" = 1 ] || fail "the driver was closed more than once"
    after=$(screen | tail -n +"$((before_lines + 1))" | grep -E 'Error|Successfull')
    [ -z "$after" ] || fail "a driver call's line came after the event: $after"
    screen | grep -F "Press any key" >/dev/null && fail "the program went on to its final pause"
}

# ---------------------------------------------------------------------------
# A full run: the board table, both prompts, growing counts, stop on a key.
road_TableAndCounts() {
    start_dravik <<'BOARDS'
# no name on the first board: the preset text stands for it
board noname channels=16 model=0x1608 vendor=0x1d7a device=0x1608 subvendor=0x1d7a subdevice=0x0001 subaux=0x01
# 20 characters: the driver writes 19, the table shows 15
board "KA-9920-WIDEBAND-X20" channels=8 model=0xabcdef12 vendor=0xbeef device=0xcafe subvendor=0x10 subdevice=0x200 subaux=0xa0
board "Broken" unreadable
# no name on a later board: the previous board's name stays in the buffer
board noname channels=4 model=0x416 vendor=0x1d7a device=0x416 subvendor=0x1d7a subdevice=0x2 subaux=0x2
board "KA-0416 Sim" channels=4 bits=16 maxrate=250000 model=0 vendor=0xffff device=0x1 subvendor=0x0 subdevice=0xffff subaux=0xff
BOARDS
    # The whole prompt: the console may show a print in pieces.
    wait_for 60 "Please selection board (Board 0 ~ 4)):"
    # dravik has the console read its input before the first prompt shows,
    # so keys typed as soon as the prompt is there are keys, not a
    # terminal's line.
    console_reading "$console" || fail "the console does not read its input when the first prompt shows"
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
    console_keys "$console" "  4 and the rest of the line" Enter
    expect_taken "Please selection Gain Code:"
    # The console was cleared: the gain menu is the first thing on it.
    expect_lines 1 "the gain menu" <<'EOF'
0:Bipolar +/- 10V
1:Bipolar +/- 5V
2:Bipolar +/- 2.5V
3:Bipolar +/- 1.25V
Please selection Gain Code:
EOF
    answer "Please selection Gain Code:" "2"
    expect_taken "Qlem_StartAI Successfull!!!"
    # The start's line may follow the first callback's lines: expect_prints
    # checks it among the prints of both threads.
    expect_lines 6 "the lines after the gain code" <<'EOF'
2

SetEvent Successfull!!!
EOF
    wait_for_count 30 3
    console_keys "$console" x
    expect_pause_waits_then_exits
    expect_prints 3
    expect_fetches_on_time
    expect_trace 'Qlem_ConfigAI\(4, 2, 40960, 1, 0\) = 0' "configure the typed board"
    expect_trace 'Qlem_SetAIEvent\(4, 3, 1, ptr, ptr, 4096\) = 0' "register the callback"
    expect_trace 'Qlem_StartAI\(4, 0, 2, 10000, 0\) = 0' "start with the typed gain code"
    expect_trace 'Qlem_GetAIBuffer\(4, 4096, ptr\) = 0' "fetch in the callback"
    expect_clean_end 4
}

# ---------------------------------------------------------------------------
# Keys that give no character end the loop as on Windows, and so does a
# letter; the key is taken, so the final pause waits for a new one.
road_KeyEndsTheLoop() {
    start_counting 1 0
    wait_for_count 30 2
    console_keys "$console" "$1"
    expect_pause_waits_then_exits
    expect_prints 1
    expect_fetches_on_time
    expect_clean_end 1
}

# ---------------------------------------------------------------------------
# Every road out while the acquisition runs. Ctrl+C and the console's close
# (CTRL_CLOSE_EVENT, delivered as the console does when its window closes)
# reach dravik's control handler, which stops, clears and closes before the
# process ends. Closing the terminal is a hang-up that ends Wine's processes
# of the console at once, with no event for the program. In each case the
# process ends, with its event thread, and nothing of the console
# is left: no process of the pane's group, none of the name in the Wine
# session.
road_WhileCounting() {
    start_counting 1 0
    wait_for_count 30 2
    console_processes | grep -F dravik.exe >/dev/null || fail "dravik.exe is not among the pane's processes"
    local before
    before=$(screen)
    case $1 in
    CtrlC) console_keys "$console" C-c ;;
    ConsoleClose) "$kestro_root/scripts/wine-run" "$bin/console_close.exe" dravik.exe </dev/null ||
        fail "console_close could not deliver the close" ;;
    TerminalClose) console_hang_up "$console" ;;
    esac
    if [ "$1" = TerminalClose ]; then
        gone_ms=$(processes_gone_within "$gone_bound_ms") ||
            fail "dravik's console processes still run 15 s after the hang-up: $(console_processes)"
    else
        expect_ended_by_the_handler "$before"
        expect_clean_end 1
    fi
    wine winedbg --command "info proc" </dev/null 2>/dev/null | grep -iF "'dravik.exe'" >/dev/null &&
        fail "dravik.exe is still in the Wine session's process list"
    echo "   ($road: gone after $gone_ms ms)"
}

# ---------------------------------------------------------------------------
# Ctrl+C while dravik waits for an answer: the handler closes the driver and
# the process ends. The main thread, whose read the key may end, makes no
# driver call after the close and prints no line of one.
road_CtrlCAtAPrompt() {
    start_dravik <<'BOARDS'
board "KA-1608 Sim"
BOARDS
    local prompt="Please selection board (Board 0 ~ 0)):"
    if [ "$1" = Gain ]; then
        answer "$prompt" 0
        prompt="Please selection Gain Code:"
    fi
    wait_for 60 "$prompt"
    console_wait_reading "$console" 10 || fail "the console does not read its input in its own mode"
    local before made
    before=$(screen)
    console_keys "$console" C-c
    expect_ended_by_the_handler "$before"
    made=$(trace_calls | grep -E '^Qlem_(ConfigAI|SetAIEvent|StartAI)')
    [ -z "$made" ] || fail "a call of the acquisition was made after the Ctrl+C: $made"
    echo "   ($road: gone after $gone_ms ms)"
}

# Ctrl+C while the main thread prints the board table, one driver call a
# row: the handler's close comes between two of its calls, and the main
# thread makes no call after it (a call on the closed driver would fail and
# print its row's error line).
road_CtrlCDuringTheBoardTable() {
    local i
    # Not a pipeline: start_dravik must run in this shell, where the console
    # it starts is recorded and ended at the road's end.
    start_dravik < <(for ((i = 1; i <= 3000; i++)); do printf 'board "Row-%05d"\n' "$i"; done)
    wait_for 60 "Row-00100 "
    local before
    before=$(screen)
    console_keys "$console" C-c
    expect_ended_by_the_handler "$before"
    screen | grep -F "Please selection board" >/dev/null && fail "the table went on to its prompt after the Ctrl+C"
    echo "   ($road: gone after $gone_ms ms, $(trace_calls | grep -c '^Qlem_GetCardInfo(') rows read)"
}

# Ctrl+C at the final pause: the main thread has closed the driver already;
# the handler has nothing to close, and the process ends.
road_CtrlCAtTheFinalPause() {
    start_counting 1 0
    wait_for_count 30 1
    console_keys "$console" x
    wait_for 30 "Press any key to continue..."
    console_wait_reading "$console" 10 || fail "the console does not read its input at the pause"
    console_keys "$console" C-c
    processes_gone_within "$gone_bound_ms" >/dev/null ||
        fail "dravik's console processes still run 15 s after the Ctrl+C: $(console_processes)"
    expect_clean_end 1
    [ "$(trace_calls | grep -c '^Qlem_CloseDriver(')" = 1 ] || fail "the driver was closed more than once"
}

# ---------------------------------------------------------------------------
# Every failing step prints its line and the program goes on; with neither
# a callback nor a start, no count line shows.
road_FailedSteps() {
    start_dravik <<'BOARDS'
board "KA-1608 Sim"
fail Qlem_ConfigAI status=0x0101 call=1
fail Qlem_SetAIEvent status=0x0102 call=1
fail Qlem_StartAI status=0x0103 call=1
fail Qlem_StopAI status=0x0104 call=1
BOARDS
    answer "Please selection board (Board 0 ~ 0)):" "0"
    answer "Please selection Gain Code:" "1"
    expect_taken "Qlem_StartAI Error!!!"
    expect_lines 6 "the failure lines" <<'EOF'
1

Config AI Error!!
SetEvent Error!!!
Qlem_StartAI Error!!!
EOF
    console_keys "$console" x
    wait_for 30 "STOP AI Error!!!"
    expect_pause_waits_then_exits
    [ -z "$(counts)" ] || fail "count lines without any callback"
    expect_prints 0
}

# ---------------------------------------------------------------------------
# A failed fetch in the callback: its line follows "Take Data" (on the same
# line, unless a count line came between), and the callback still says "Get
# Data" and counts. Answers too large for 16 bits pass their low 16 bits on.
road_FailedFetch() {
    start_dravik <<'BOARDS'
board "KA-1608 Sim"
board "KA-0416 Sim" channels=4
fail Qlem_GetAIBuffer status=0x0105 call=2
BOARDS
    answer "Please selection board (Board 0 ~ 1)):" "65537 is board 1"
    answer "Please selection Gain Code:" "65538"
    expect_taken "Qlem_StartAI Successfull!!!"
    wait_for_count 30 3
    console_keys "$console" x
    expect_pause_waits_then_exits
    expect_prints 3
    expect_fetches_on_time
    [ "$(prints | grep -c '^E$')" = 1 ] || fail "not exactly one callback reported a failed fetch"
    expect_trace 'Qlem_StartAI\(1, 0, 2, 10000, 0\) = 0' "board and gain code from the low 16 bits"
    expect_trace 'Qlem_GetAIBuffer\(1, 4096, ptr\) = [1-9][0-9]*' "the injected fetch failure"
}

# ---------------------------------------------------------------------------
# No boards, and answers that are not numbers: the board prompt shows -1, a
# bad board answer gives 0 and leaves nothing behind for the gain prompt
# (which waits for its own answer: had it taken the board line's "1", the
# start's gain code would be 1, not the typed one), and a gain code beyond
# 32 bits gives 0.
road_NoBoards() {
    start_dravik <<'BOARDS'
# a machine without boards
BOARDS
    wait_for 60 "Please selection board (Board 0 ~ -1)):"
    expect_lines 1 "the empty board table" <<'EOF'
The Total Boards is 0
ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux
Please selection board (Board 0 ~ -1)):
EOF
    answer "Please selection board" "abc 1"
    expect_taken "Please selection Gain Code:"
    console_wait_reading "$console" 10 || fail "the console does not read its input at the gain prompt"
    screen | grep "Error\|Successfull" >/dev/null && fail "the gain prompt did not wait for its answer"
    answer "Please selection Gain Code:" "99999999999"
    expect_taken "Qlem_StartAI Error!!!"
    expect_lines 6 "the failure lines of a board that does not exist" <<'EOF'
99999999999

Config AI Error!!
SetEvent Error!!!
Qlem_StartAI Error!!!
EOF
    console_keys "$console" x
    wait_for 30 "STOP AI Error!!!"
    expect_pause_waits_then_exits
    expect_trace 'Qlem_ConfigAI\(0, 2, 40960, 1, 0\) = [1-9][0-9]*' "a bad board answer is board 0"
    expect_trace 'Qlem_StartAI\(0, 0, 0, 10000, 0\) = [1-9][0-9]*' "a gain code beyond 32 bits is 0"
}

# ---------------------------------------------------------------------------
# Model names of non-ASCII bytes on a console whose code page is UTF-8
# (65001), where a console counts what it writes in characters, fewer than
# the bytes: each row comes out once and whole. The command interpreter that
# starts dravik sets the console's code page (chcp), and the terminal is a
# UTF-8 one, so the screen shows the characters themselves.
road_NonAsciiModelNameOnAUtf8Console() {
    LANG=C.UTF-8 start_dravik wine cmd /c 'chcp 65001 >nul & dravik.exe' <<'BOARDS'
board "KA-ÄÖ Sim" channels=4
board "KA-Zähler-XGrüße" channels=4
BOARDS
    wait_for 60 "Please selection board (Board 0 ~ 1)):"
    # "%.15s" cuts the second name after 15 bytes, inside its "ü"; the
    # console shows the byte it cannot decode as U+FFFD.
    expect_lines 1 "the board table" <<'EOF'
The Total Boards is 2
ModelName ModelNo. VendorID  DeviceID  SubVendor  SubDevice  SubAux
KA-ÄÖ Sim 0x1608 0x1d7a 0x1608 0x1d7a 0x1 0x1
KA-Zähler-XGr� 0x1608 0x1d7a 0x1608 0x1d7a 0x1 0x1
Please selection board (Board 0 ~ 1)):
EOF
    answer "Please selection board (Board 0 ~ 1)):" 0
    answer "Please selection Gain Code:" 0
    expect_taken "Qlem_StartAI Successfull!!!"
    wait_for_count 30 1
    console_keys "$console" x
    expect_pause_waits_then_exits
    expect_prints 1
    expect_clean_end 0
}

case $road in
*/*) "road_${road%%/*}" "${road#*/}" ;;
*) "road_$road" ;;
esac
# A crash fails the road whatever dravik's status: Wine's line on the screen.
! crash=$(screen | wine_crash_line) || fail "dravik crashed: $crash"
exit
