# A console program driven in tmux, each console under a NAME of its own
# (scripts/lib.sh sources this):
#
#   console_start [--size COLUMNSxLINES] NAME COMMAND...
#                                    COMMAND in a detached console, 120x40
#                                    unless another size is given
#   console_wait NAME TEXT [SECONDS] until the screen shows TEXT
#   console_wait_reading NAME [SECONDS]
#                                    until the console reads keys itself
#   console_answer NAME PROMPT KEY...
#                                    waits for PROMPT and for the console to
#                                    read, then types the keys and Enter
#   console_keys NAME KEY...         keys as tmux send-keys takes them
#   console_screen NAME              the screen's text, history included
#   console_wait_gone NAME [SECONDS] until COMMAND has ended
#   console_status NAME              COMMAND's exit status once it ended
#   console_group NAME               the process group COMMAND runs in
#   console_hang_up NAME             closes the terminal, as a user does
#   console_stop NAME                ends the console and what runs in it
#   console_stop_all                 ends every console started here
#   console_servers_left             the tmux servers of this shell's
#                                    consoles that still run
#
# Every wait polls for its event and has a bound (default 30 s); a wait
# returns 1 when the bound passed, and returns 2 as soon as COMMAND ended
# without the event.
#
# Each console has its own tmux server (its own socket), so that nothing
# else on the machine sees or touches it, and a folder of its own under
# KESTRO_CONSOLES: the command's script and, once it ended, its status. The
# command runs in the environment of console_start's caller (the tmux server
# starts from it), in the caller's current folder. The pane stays after the
# command ended, so that its screen can still be read.

KESTRO_CONSOLES=""
KESTRO_CONSOLE_NAMES=()

console_dir() { echo "$KESTRO_CONSOLES/$1"; }
console_tmux() {
    local name=$1
    shift
    tmux -L "kestro-$$-$name" "$@"
}

console_start() {
    local size=120x40 name dir
    if [ "${1:-}" = --size ]; then
        size=$2
        shift 2
    fi
    name=$1
    shift
    if [ -z "$KESTRO_CONSOLES" ]; then
        KESTRO_CONSOLES=$(mktemp -d "${TMPDIR:-/tmp}/kestro-consoles.XXXXXX")
    fi
    console_stop "$name"
    dir=$(console_dir "$name")
    rm -rf "$dir"
    mkdir -p "$dir"
    {
        printf 'cd %q\n' "$PWD"
        printf '%q ' "$@"
        printf '\necho $? >%q && mv %q %q\n' "$dir/status.part" "$dir/status.part" "$dir/status"
    } >"$dir/command.sh"
    # The options are the server's before the command starts, so even a
    # command that ends at once leaves its pane, with no text of tmux's own.
    console_tmux "$name" -f /dev/null start-server \; \
        set-option -g remain-on-exit on \; set-option -g remain-on-exit-format "" \; \
        set-option -g history-limit 10000 \; \
        new-session -d -x "${size%x*}" -y "${size#*x}" -s "$name" "bash $(printf %q "$dir/command.sh")" || {
        echo "console_start: tmux could not start a session for $name" >&2
        return 1
    }
    KESTRO_CONSOLE_NAMES+=("$name")
    console_tmux "$name" display-message -p -t "$name" '#{pane_pid}' >"$dir/group"
    console_tmux "$name" display-message -p -t "$name" '#{pane_tty}' >"$dir/tty"
}

console_screen() { console_tmux "$1" capture-pane -p -J -S - -t "$1" 2>/dev/null; }

console_ended() { [ -f "$(console_dir "$1")/status" ]; }

console_status() { cat "$(console_dir "$1")/status" 2>/dev/null; }

# The pane's shell leads its own process group: the command and what it
# started (under Wine: the program, its console, a command interpreter)
# belong to it.
console_group() { cat "$(console_dir "$1")/group" 2>/dev/null; }

# console_wait_for NAME SECONDS CONDITION... : polls until the condition
# holds (0), the bound passed (1), or the command ended without it (2).
console_wait_for() {
    local name=$1 tries=$(($2 * 10))
    shift 2
    while :; do
        "$@" && return 0
        console_ended "$name" && ! "$@" && return 2
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

console_shows() { console_screen "$1" | grep -F -- "$2" >/dev/null; }

console_wait() { console_wait_for "$1" "${3:-30}" console_shows "$1" "$2"; }

# Wine's console turns the terminal's line editing and echo off while it
# reads input in its own mode. Keys that come before that are edited by the
# terminal: their Enter becomes a line feed, which the console takes for
# Ctrl+J, and an answer is never taken.
console_reading() {
    stty -F "$(cat "$(console_dir "$1")/tty")" -a 2>/dev/null | grep -w -- '-icanon' >/dev/null
}

console_wait_reading() { console_wait_for "$1" "${2:-30}" console_reading "$1"; }

# console_answer NAME PROMPT KEY... : waits (60 s at most) for the prompt
# and then (30 s at most) for the console to read its input in its own mode,
# and types the keys and Enter: the one way to answer a console program's
# prompt. Status as the waits' (1 for either bound, 2 once the command
# ended), and 3 when the console did not start to read.
console_answer() {
    local name=$1 prompt=$2 status
    shift 2
    console_wait "$name" "$prompt" 60 || return
    console_wait_reading "$name" 30 || { status=$?; [ "$status" = 2 ] && return 2; return 3; }
    console_keys "$name" "$@" Enter
}

console_keys() {
    local name=$1
    shift
    console_tmux "$name" send-keys -t "$name" "$@"
}

console_wait_gone() {
    local tries=$((${2:-30} * 10))
    until console_ended "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Closes the terminal as a user closes its window: a hang-up for what runs
# in it.
console_hang_up() { console_tmux "$1" kill-pane -t "$1" 2>/dev/null; }

console_stop() {
    local name=$1 group
    [ -n "$KESTRO_CONSOLES" ] || return 0
    group=$(console_group "$name") || group=""  # none before the first start
    [ -z "$group" ] || kill -HUP -- "-$group" 2>/dev/null || true
    console_tmux "$name" kill-server 2>/dev/null || true
    rm -f "$(console_dir "$name")/group"
    # The server ends a moment after it answered: wait for it (10 s at most),
    # so that a caller that checks for leftovers finds none.
    local tries=200
    while [ -n "$(console_servers "kestro-$$-$name")" ] && [ $tries -gt 0 ]; do
        tries=$((tries - 1))
        sleep 0.05
    done
    return 0
}

console_stop_all() {
    local name
    for name in "${KESTRO_CONSOLE_NAMES[@]}"; do console_stop "$name"; done
    KESTRO_CONSOLE_NAMES=()
    [ -n "$KESTRO_CONSOLES" ] && rm -rf "$KESTRO_CONSOLES"
    KESTRO_CONSOLES=""
}

# The tmux servers of this shell's consoles that still run, one process a
# line ("PID COMMAND"); none once console_stop_all has ended them all. A
# server keeps the command line of the client that started it.
console_servers_left() { console_servers "kestro-$$-" prefix; }

# console_servers SOCKET [prefix] : the tmux servers of that socket name, or
# with "prefix" of every name that begins so.
console_servers() {
    ps -eo pid=,stat=,args= | awk -v socket="$1" -v prefix="${2:-}" '
        $2 !~ /^Z/ && $3 == "tmux" && $4 == "-L" && ($5 == socket || (prefix && index($5, socket) == 1)) {
            $2 = ""; print
        }'
}
