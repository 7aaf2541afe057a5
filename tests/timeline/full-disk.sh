#!/usr/bin/env bash
# A real run whose tap is on a disk that fills up and is then freed: the
# simulated driver says so once on the program's standard error, naming the
# file and the system's reason; the timeline, on a disk with room, tells the
# stretch the tap lost; every line of both files is whole (a write resumes
# at a line's start); and scripts/timeline says what the tap lost in place
# of blaming the program.
#
#   full-disk.sh <bin folder> <program>
#
# The small disk is a tmpfs mounted for the road, so it needs root; without
# root it is skipped (status 77). A dialog program is driven through
# show_dialog.exe in the running Wine session, dravik in a console of its
# own. Every wait is for an event: the driver's message, then (once the
# disk has room again) the loss's event in the timeline.
set -uo pipefail
bin=$(cd "${1:?usage: full-disk.sh <bin folder> <program>}" && pwd)
program=${2:?usage: full-disk.sh <bin folder> <program>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/lib.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: mounting the small disk needs root"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/full-disk.XXXXXX")
disk=$work/disk
mkdir -p "$work/run"
cleanup() {
    local status=$?
    console_stop_all
    [ -z "${show:-}" ] || kill "$show" 2>/dev/null
    for folder in "${mounted[@]}"; do umount "$folder" 2>/dev/null; done
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT
# small_disk FOLDER : a small disk mounted there, full but for a few lines
# (the first writes may or may not fit).
small_disk() {
    mkdir -p "$1"
    mount -t tmpfs -o size=32m,mode=0700 kestro-full-disk "$1" || { echo "FAIL: cannot mount a small disk"; exit 1; }
    mounted+=("$1")
    dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null
    truncate -s -8192 "$1/filler"
}
mounted=()
small_disk "$disk"

tap=$disk/tap.csv
said=$work/said.txt
export KESTRO_SIM_TIMELINE="Z:$work/run/timeline.json" KESTRO_SIM_TAP="Z:$tap"
# show_dialog follows a dialog program's run in its trace, which must have
# room; dravik's trace goes on a small disk of its own, freed with the tap's.
trace=$work/run/trace.txt
if [ "$program" = dravik ]; then
    small_disk "$work/trace-disk"
    trace=$work/trace-disk/trace.txt
fi
export KESTRO_SIM_TRACE="Z:$trace"
unset KESTRO_SIM_CONFIG

fail() {
    echo "FAIL [$program]: $*"
    echo "----- what the run said -----"
    cat "$said" 2>/dev/null
    exit 1
}

# wait_until SECONDS COMMAND... : true once COMMAND is, false after SECONDS.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
said_full() {
    grep -F "Kestro simulator: cannot write the tap" "$said" >/dev/null 2>&1 &&
        { [ "$program" != dravik ] || grep -F "Kestro simulator: cannot write the trace" "$said" >/dev/null 2>&1; }
}
loss_told() { grep -F '"name":"write failed"' "$work/run/timeline.json" >/dev/null 2>&1; }

# The run goes on until the disk has been freed and the timeline tells the
# loss, which it does once the tap's next write succeeds.
free_the_disk() {
    wait_until 60 said_full || fail "the driver never said that it cannot write the tap"
    for folder in "${mounted[@]}"; do rm -f "$folder/filler"; done
    wait_until 60 loss_told || fail "the timeline never told what the tap lost"
}

if [ "$program" = dravik ]; then
    cd "$bin" || exit 1
    console_start full env KESTRO_SIM_TIMELINE="$KESTRO_SIM_TIMELINE" KESTRO_SIM_TAP="$KESTRO_SIM_TAP" \
        KESTRO_SIM_TRACE="$KESTRO_SIM_TRACE" wine ./dravik.exe
    console_answer full "Please selection board" 0 || fail "was not answered at the board prompt"
    console_answer full "Please selection Gain Code:" 0 || fail "was not answered at the gain prompt"
    watch_screen() { console_screen full >"$said"; said_full; }
    wait_until 60 watch_screen || fail "the driver never said that it cannot write the tap"
    free_the_disk
    console_keys full x
    console_wait full "Press any key" 30 || fail "did not stop at the key"
    console_wait_reading full 30 || fail "did not read its input at the pause"
    console_keys full x
    console_wait_gone full 30 || fail "did not end at the key"
    console_screen full >"$said"
else
    cd "$bin" || exit 1
    # show_dialog's commands come through a pipe; all it prints, and the
    # program's standard error, go to the file that the road reads.
    mkfifo "$work/commands"
    "$root/scripts/wine-run" show_dialog.exe "$program.exe" "$(program_caption "$program")" 0 run \
        <"$work/commands" >"$said" 2>&1 &
    show=$!
    exec 3>"$work/commands"
    started() { grep -E '^(ready|show_dialog)' "$said" >/dev/null || ! kill -0 $show 2>/dev/null; }
    wait_until 60 started && grep '^ready' "$said" >/dev/null || fail "the run did not start"
    free_the_disk
    echo >&3
    exec 3>&-
    wait $show || fail "did not end through EXIT"
    show=""
fi
tr -d '\r' <"$said" >"$said.txt" && mv "$said.txt" "$said"

# Said once, with the file and the system's reason.
[ "$(grep -c "Kestro simulator: cannot write the tap" "$said")" -eq 1 ] || fail "the failure was not said exactly once"
grep -F "$tap" "$said" | grep -i "disk" >/dev/null || fail "the message names neither the tap nor the disk"
# The system's reason stands in the line as a clause: no full stop of its own.
! grep -E "Kestro simulator: .*\.; " "$said" || fail "the system's reason keeps its full stop in the line"
if [ "$program" = dravik ]; then
    [ "$(grep -c "Kestro simulator: cannot write the trace Z:$trace" "$said")" -eq 1 ] ||
        fail "the trace's failure was not said exactly once"
    # Each line of the trace whole: a stamp, a space and a call or a callback.
    ! grep -Evn '^[0-9]+\.[0-9]{3} (Qlem_[A-Za-z]+\(.*\) = -?[0-9]+|callback\([0-9]+\) block=[0-9]+ due=[0-9.]+)$' "$trace" ||
        fail "a line of the trace is not whole"
fi
# Every line whole: the timeline's events each parse, the tap's rows each
# have their five fields.
/usr/bin/python3 - "$work/run/timeline.json" "$tap" <<'EOF' || fail "the files do not hold what they should (above)"
import csv, json, sys
timeline, tap = sys.argv[1:]
# The run ended, so its timeline (on a disk with room) is strict JSON.
losses = [event for event in json.load(open(timeline)) if event.get("name") == "write failed"]
# A disk that is nearly full may take a short write between two that it
# refuses: one loss or more, each a stretch of its own, in their order.
assert losses, "no loss told"
end = 0
for loss in losses:
    args = loss["args"]
    assert args["file"] == "tap" and args["bytes"] > 0 and args["reason"], loss
    assert end <= loss["ts"] <= args["until"], loss
    end = args["until"]
with open(tap, newline="") as f:
    rows = list(csv.reader(f))
assert rows[0] == ["time_s", "board", "channel", "volts", "source"], rows[0]
for n, row in enumerate(rows[1:], 2):
    assert len(row) == 5, f"tap row {n}: {row}"
    float(row[0]), int(row[1]), int(row[2]), float(row[3])
    assert row[4] in ("program", "signal"), f"tap row {n}: {row}"
EOF
# The renderer says what the tap lost, and blames nothing else for it.
cp "$tap" "$work/run/tap.csv"
"$root/scripts/timeline" "$work/run" -o "$work/run/timeline.png" 2>"$work/render.txt" ||
    { cat "$work/render.txt"; fail "scripts/timeline failed"; }
grep -E "the tap lost samples from [0-9.]+ s to [0-9.]+ s: .*disk" "$work/render.txt" >/dev/null ||
    { cat "$work/render.txt"; fail "the renderer did not say what the tap lost"; }
! grep -E "killed|not closed|cut short" "$work/render.txt" || fail "the renderer blamed the program"
echo "ok: $program; the renderer said:"
sed 's/^/  /' "$work/render.txt"
