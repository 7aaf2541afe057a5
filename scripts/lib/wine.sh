# The Wine settings every program and test runs with, set on sourcing, and
# the Wine session (scripts/lib.sh sources this):
#
#   start_virtual_screen             an Xvfb of our own: sets KESTRO_SCREEN
#   stop_virtual_screens             ends every screen started here
#   start_wine_session [--own-display]
#                                    a virtual screen (where none is set, or
#                                    always with --own-display) and a
#                                    persistent wineserver; stop_wine_session
#   warm_wine                        starts Wine's background services

export WINEPREFIX="${KESTRO_WINEPREFIX:-$HOME/.cache/kestro/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine is needed; this also keeps wineboot from asking for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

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
# program; stop_wine_session ends both by their PIDs. Where a wineserver of
# the prefix runs already (a test suite's session, for a program started
# from it), the new one ends at once and that one serves the program.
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

# Ends the session's screen and its wineserver, only if it is the one that
# start_wine_session started: a session that found another wineserver
# leaves it to its owner.
stop_wine_session() {
    if [ -n "${KESTRO_WINESERVER_PID:-}" ]; then
        if kill -0 "$KESTRO_WINESERVER_PID" 2>/dev/null; then wineserver -k >/dev/null 2>&1 || true; fi
        kill "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        wait "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        KESTRO_WINESERVER_PID=""
    fi
    stop_virtual_screens
}
