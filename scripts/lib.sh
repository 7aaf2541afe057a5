# The shared functions of the repository's scripts; every bash script sources
# it: source "$root/scripts/lib.sh". Sourcing sets the Wine settings every
# program and test runs with; the functions do the rest:
#
#   kestro_programs [--dialogs]      the programs, from the top CMakeLists.txt
#   program_caption PROGRAM          a windowed program's dialog caption
#   install_packages [apt option...] package...
#                                    installs them, as root or with sudo
#   start_virtual_screen             an Xvfb of our own: sets KESTRO_SCREEN
#   stop_virtual_screens             ends every screen started here
#   start_wine_session [--own-display]
#                                    a virtual screen (where none is set, or
#                                    always with --own-display) and a
#                                    persistent wineserver; stop_wine_session
#   warm_wine                        starts Wine's background services
#   readme_block MARKER FILE         FILE's lines into README.md between its
#                                    "<!-- MARKER: begin" and "end" comments
#
# and a console program driven in tmux, each under a NAME of its own:
#
#   console_start [--size COLUMNSxLINES] NAME COMMAND...
#                                    COMMAND in a detached console, 120x40
#                                    unless another size is given
#   console_wait NAME TEXT [SECONDS] until the screen shows TEXT
#   console_wait_reading NAME [SECONDS]
#                                    until the console reads keys itself
#   console_keys NAME KEY...         keys as tmux send-keys takes them
#   console_screen NAME              the screen's text, history included
#   console_wait_gone NAME [SECONDS] until COMMAND has ended
#   console_status NAME              COMMAND's exit status once it ended
#   console_group NAME               the process group COMMAND runs in
#   console_hang_up NAME             closes the terminal, as a user does
#   console_stop NAME                ends the console and what runs in it
#   console_stop_all                 ends every console started here
#
# Every wait polls for its event and has a bound (default 30 s); a wait
# returns 1 when the bound passed, and the console waits return 2 as soon as
# COMMAND ended without the event.

kestro_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export WINEPREFIX="${KESTRO_WINEPREFIX:-$HOME/.cache/kestro/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine is needed; this also keeps wineboot from asking for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# --- The programs ----------------------------------------------------------

# The programs, one a line, as the top CMakeLists.txt lists them: all of
# them, or with --dialogs the windowed ones only.
kestro_programs() {
    if [ "${1:-}" = --dialogs ]; then cmake_list KESTRO_DIALOG_PROGRAMS; else cmake_list KESTRO_PROGRAMS; fi
}

# program_caption PROGRAM : the caption of the program's dialog, as its
# resource file gives it.
program_caption() {
    sed -n 's/^CAPTION "\(.*\)"[[:space:]]*$/\1/p' "$kestro_root/programs/$1/$1.rc"
}

# cmake_list NAME : the words of the top CMakeLists.txt's set(NAME ...), one
# a line, a ${LIST} in it replaced by that list's words.
cmake_list() {
    local word
    for word in $(sed -n "s/^set($1 \(.*\))\$/\1/p" "$kestro_root/CMakeLists.txt"); do
        case $word in
        '${'*'}') word=${word#'${'}; cmake_list "${word%'}'}" ;;
        *) echo "$word" ;;
        esac
    done
}

# readme_block MARKER FILE : writes FILE's lines into README.md between the
# comments "<!-- MARKER: begin" and "<!-- MARKER: end", in place of what stood
# there; README.md is touched only when that changes it. Status 0 when it
# changed, 1 when it stood as it was.
readme_block() {
    local readme="$kestro_root/README.md" new
    new=$(mktemp "${TMPDIR:-/tmp}/readme.XXXXXX")
    awk -v begin="<!-- $1: begin" -v end="<!-- $1: end" -v file="$2" '
        index($0, begin) == 1 { print; while ((getline l < file) > 0) print l; skip = 1; next }
        index($0, end) == 1 { skip = 0 }
        !skip { print }
    ' "$readme" >"$new"
    if cmp -s "$new" "$readme"; then
        rm -f "$new"
        return 1
    fi
    cat "$new" >"$readme"
    rm -f "$new"
}

# --- Installing -------------------------------------------------------------

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# install_packages [apt option...] package... : installs the packages with
# apt, as root or through sudo, waiting for apt's lock when another install
# holds it. Options such as --no-install-recommends go to apt-get install.
install_packages() {
    as_root apt-get -o DPkg::Lock::Timeout=300 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        install -y -qq "$@" >/dev/null
}

# --- The Wine session -------------------------------------------------------

KESTRO_SCREEN_PIDS=()

# Starts a virtual screen of our own and sets KESTRO_SCREEN to its display
# (":N"). Xvfb picks a free display number itself and writes it to the file
# once it listens, so two screens started at the same moment never take the
# same number.
start_virtual_screen() {
    local number_file pid tries=0
    number_file=$(mktemp "${TMPDIR:-/tmp}/kestro-display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    pid=$!
    until grep -q '^[0-9][0-9]*$' "$number_file" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            rm -f "$number_file"
            return 1
        fi
        sleep 0.05
    done
    KESTRO_SCREEN_PIDS+=("$pid")
    KESTRO_SCREEN=":$(head -n 1 "$number_file")"
    rm -f "$number_file"
}

stop_virtual_screens() {
    local pid
    for pid in "${KESTRO_SCREEN_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KESTRO_SCREEN_PIDS=()
}

# Starts Wine's background services now, detached from our output, so that
# they do not hold a caller's output pipe open, and a first program does not
# wait for them.
warm_wine() { wine cmd /c exit </dev/null >/dev/null 2>&1 || true; }

# Starts a virtual screen (where no display is set, or always with
# --own-display) and a persistent wineserver for a run of tests or a
# program; stop_wine_session ends both by their PIDs.
start_wine_session() {
    KESTRO_WINESERVER_PID=""
    if [ -z "${DISPLAY:-}" ] || [ "${1:-}" = "--own-display" ]; then
        start_virtual_screen || return 1
        export DISPLAY=$KESTRO_SCREEN
    fi
    wineserver -f -p >/dev/null 2>&1 &
    KESTRO_WINESERVER_PID=$!
    warm_wine
}

stop_wine_session() {
    if [ -n "${KESTRO_WINESERVER_PID:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
        kill "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        wait "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        KESTRO_WINESERVER_PID=""
    fi
    stop_virtual_screens
}

# --- A console program in tmux ----------------------------------------------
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
    return 0
}

console_stop_all() {
    local name
    for name in "${KESTRO_CONSOLE_NAMES[@]}"; do console_stop "$name"; done
    KESTRO_CONSOLE_NAMES=()
    [ -n "$KESTRO_CONSOLES" ] && rm -rf "$KESTRO_CONSOLES"
    KESTRO_CONSOLES=""
}
