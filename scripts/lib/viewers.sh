# A virtual screen shown to viewers on this machine (scripts/lib.sh sources
# this):
#
#   show_screen                      a VNC server on $DISPLAY, and noVNC's
#                                    page in front of it for a browser; both
#                                    listen on this machine only. Prints how
#                                    to connect, from here and through SSH
#   stop_showing_screen              ends both, and what they started
#
# Each server runs in a process group of its own, ended whole by
# stop_showing_screen, and ends by itself too when the shell that started it
# ends in any way (its parent's death signal), so that none outlives it.

kestro_novnc=/usr/share/novnc
KESTRO_VIEWER_PIDS=()
KESTRO_VNC_PORT=""
KESTRO_WEB_PORT=""

# viewer_server COMMAND... : starts COMMAND in the background as a viewer
# server (a group of its own, ended with this shell); sets viewer_pid.
viewer_server() {
    setsid setpriv --pdeathsig TERM "$@" </dev/null &
    viewer_pid=$!
    KESTRO_VIEWER_PIDS+=("$viewer_pid")
}

# listens PID PORT : the process PID listens on PORT of this machine.
listens() { ss -Hltnp "sport = :$2" 2>/dev/null | grep -F "pid=$1," >/dev/null; }

# A VNC server on the display, on the first free port from 5900 on, that
# takes connections from this machine only; sets KESTRO_VNC_PORT.
start_vnc_server() {
    local out tries=0 port=""
    out=$(mktemp "${TMPDIR:-/tmp}/vnc-server.XXXXXX")
    viewer_server x11vnc -display "$DISPLAY" -localhost -nopw -forever -shared -autoport 5900 -quiet \
        >"$out" 2>/dev/null
    until port=$(sed -n 's/^PORT=\([0-9]*\)$/\1/p' "$out") && [ -n "$port" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ] || ! kill -0 "$viewer_pid" 2>/dev/null; then
            rm -f "$out"
            return 1
        fi
        sleep 0.05
    done
    rm -f "$out"
    KESTRO_VNC_PORT=$port
}

# noVNC's page and its WebSocket bridge to the VNC server, on the first free
# port from 6080 on, bound to this machine's loopback address only; sets
# KESTRO_WEB_PORT. A port that another program takes between the look and
# the bind makes the bridge fail, and the next port is tried.
start_browser_view() {
    local port tries
    for ((port = 6080; port < 6180; port++)); do
        [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] || continue
        viewer_server websockify --web "$kestro_novnc" "127.0.0.1:$port" "localhost:$KESTRO_VNC_PORT" \
            >/dev/null 2>&1
        tries=0
        until listens "$viewer_pid" "$port"; do
            tries=$((tries + 1))
            kill -0 "$viewer_pid" 2>/dev/null && [ $tries -le 200 ] || break
            sleep 0.05
        done
        if listens "$viewer_pid" "$port"; then
            KESTRO_WEB_PORT=$port
            return 0
        fi
        stop_viewer "$viewer_pid"
    done
    return 1
}

# group_runs PGID : a process of the group runs (a zombie does not).
group_runs() { ps -eo pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }

# stop_viewer PID : ends the server and every process of its group; a group
# that still runs 5 s after the termination is killed.
stop_viewer() {
    local tries=100
    kill -TERM -- "-$1" 2>/dev/null || true
    while group_runs "$1" && [ $tries -gt 0 ]; do
        tries=$((tries - 1))
        sleep 0.05
    done
    kill -KILL -- "-$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Shows the display ($DISPLAY) to a VNC viewer and to a browser on this
# machine, and prints how to reach them. A viewer that cannot start is said,
# and the program runs unseen (status 1).
show_screen() {
    local user host
    user=$(id -un)
    host=$(hostname)
    if ! start_vnc_server; then
        echo "run: the VNC server did not start; the program runs unseen"
        return 1
    fi
    echo "run: to see it, connect a VNC viewer to port $KESTRO_VNC_PORT of this machine:"
    echo "       vncviewer localhost::$KESTRO_VNC_PORT"
    echo "     from another machine, through SSH:"
    echo "       ssh -L $KESTRO_VNC_PORT:localhost:$KESTRO_VNC_PORT $user@$host   # then, there: vncviewer localhost::$KESTRO_VNC_PORT"
    if ! start_browser_view; then
        echo "run: noVNC's page did not start (no free port from 6080 to 6179); only the VNC viewer sees it"
        return 1
    fi
    echo "run: to see it in a browser, open http://localhost:$KESTRO_WEB_PORT/vnc.html?autoconnect=true"
    echo "     from another machine, through SSH:"
    echo "       ssh -L $KESTRO_WEB_PORT:localhost:$KESTRO_WEB_PORT $user@$host   # then, there, open the same address"
}

stop_showing_screen() {
    local pid
    for pid in "${KESTRO_VIEWER_PIDS[@]}"; do stop_viewer "$pid"; done
    KESTRO_VIEWER_PIDS=()
    KESTRO_VNC_PORT=""
    KESTRO_WEB_PORT=""
}
