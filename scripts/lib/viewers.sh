# A virtual screen shown to viewers on this machine (scripts/lib.sh sources
# this):
#
#   show_screen                      a VNC server on $DISPLAY, and noVNC's
#                                    page in front of it for a browser; both
#                                    listen on this machine's loopback
#                                    addresses only, and let in only who
#                                    holds this run's VNC password and
#                                    browser token. Prints how to connect,
#                                    from here and through SSH
#   stop_showing_screen              ends both, and what they started
#   browser_address                  the page's address, token included
#
# Each server runs in a process group of its own, ended whole by
# stop_showing_screen, and ends by itself too when the shell that started it
# ends in any way (its parent's death signal), so that none outlives it.

kestro_novnc=/usr/share/novnc
KESTRO_VIEWER_PIDS=()
KESTRO_VNC_PORT=""
KESTRO_WEB_PORT=""
KESTRO_VNC_PASSWORD=""
KESTRO_WEB_TOKEN=""

# viewer_server COMMAND... : starts COMMAND in the background as a viewer
# server (a group of its own, ended with this shell); sets viewer_pid.
viewer_server() {
    setsid setpriv --pdeathsig TERM "$@" </dev/null &
    viewer_pid=$!
    KESTRO_VIEWER_PIDS+=("$viewer_pid")
}

# listens PID PORT : the process PID listens on PORT of this machine.
listens() { ss -Hltnp "sport = :$2" 2>/dev/null | grep -F "pid=$1," >/dev/null; }

# random_text BYTES : BYTES from the system's random source, in hexadecimal.
random_text() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'; }

# start_listening SERVER_PORT_VARIABLE FIRST LAST COMMAND... : starts
# COMMAND (a viewer server; "{port}" in it stands for the port) on the
# first port from FIRST to LAST that no program listens on, and waits until
# that very process listens there: a server that reports a port, or a port
# that another program takes between the look and the bind, is never
# trusted. Sets the variable to the port.
start_listening() {
    local variable=$1 first=$2 last=$3 port tries word command
    shift 3
    for ((port = first; port <= last; port++)); do
        [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ] || continue
        command=()
        for word in "$@"; do command+=("${word//\{port\}/$port}"); done
        [ -z "${before_each_start:-}" ] || "$before_each_start" "$port" || return 1
        viewer_server "${command[@]}" >/dev/null 2>&1
        tries=0
        until listens "$viewer_pid" "$port"; do
            tries=$((tries + 1))
            kill -0 "$viewer_pid" 2>/dev/null && [ $tries -le 200 ] || break
            sleep 0.05
        done
        if listens "$viewer_pid" "$port"; then
            printf -v "$variable" %s "$port"
            return 0
        fi
        stop_viewer "$viewer_pid"
    done
    return 1
}

# A VNC server on the display, on the first free port from 5900 on, on the
# loopback addresses only, that takes a viewer only with this run's
# password (VNC's own authentication reads 8 characters). The password goes
# to x11vnc in a file of the session's private folder, which x11vnc removes
# once read. Sets KESTRO_VNC_PORT and KESTRO_VNC_PASSWORD.
start_vnc_server() {
    KESTRO_VNC_PASSWORD=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 8)
    before_each_start=write_vnc_password start_listening KESTRO_VNC_PORT 5900 5999 \
        x11vnc -display "$DISPLAY" -auth "$XAUTHORITY" -localhost -rfbport '{port}' \
        -passwdfile "rm:$KESTRO_SESSION_DIR/vnc-password" -forever -shared -quiet
}
write_vnc_password() { (umask 077 && echo "$KESTRO_VNC_PASSWORD" >"$KESTRO_SESSION_DIR/vnc-password"); }

# noVNC's page and its WebSocket bridge to the VNC server, on the first free
# port from 6080 on, bound to 127.0.0.1 (the address printed). The bridge
# connects only a request that carries this run's token (192 random bits,
# in a file of the private folder, never on a command line) and comes from
# a page of its own address (the browser's Origin); the VNC server then
# asks for its password too. Sets KESTRO_WEB_PORT and KESTRO_WEB_TOKEN.
start_browser_view() {
    KESTRO_WEB_TOKEN=$(random_text 24)
    (umask 077 && echo "$KESTRO_WEB_TOKEN: 127.0.0.1:$KESTRO_VNC_PORT" >"$KESTRO_SESSION_DIR/web-tokens") || return 1
    start_listening KESTRO_WEB_PORT 6080 6179 \
        websockify --web "$kestro_novnc" --token-plugin TokenFile --token-source "$KESTRO_SESSION_DIR/web-tokens" \
        --auth-plugin ExpectOrigin --auth-source 'http://127.0.0.1:{port}' '127.0.0.1:{port}'
}

# browser_address : the page's address, with what it needs to connect in
# its fragment (which the browser does not send): the bridge's path with
# the token, and the VNC password.
browser_address() {
    echo "http://127.0.0.1:$KESTRO_WEB_PORT/vnc.html#autoconnect=true&path=websockify%3Ftoken%3D$KESTRO_WEB_TOKEN&password=$KESTRO_VNC_PASSWORD"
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
# machine, and prints how to reach them with their password and token. A
# viewer that cannot start is said, and the program runs unseen (status 1).
show_screen() {
    local user host
    user=$(id -un)
    host=$(hostname)
    if ! start_vnc_server; then
        echo "run: the VNC server did not start (no free port from 5900 to 5999); the program runs unseen"
        return 1
    fi
    echo "run: to see it, connect a VNC viewer to port $KESTRO_VNC_PORT of this machine, password $KESTRO_VNC_PASSWORD:"
    echo "       vncviewer 127.0.0.1::$KESTRO_VNC_PORT"
    echo "     from another machine, through SSH:"
    echo "       ssh -L $KESTRO_VNC_PORT:127.0.0.1:$KESTRO_VNC_PORT $user@$host   # then, there: vncviewer 127.0.0.1::$KESTRO_VNC_PORT"
    if ! start_browser_view; then
        echo "run: noVNC's page did not start (no free port from 6080 to 6179); only the VNC viewer sees it"
        return 1
    fi
    echo "run: to see it in a browser, open $(browser_address)"
    echo "     from another machine, through SSH:"
    echo "       ssh -L $KESTRO_WEB_PORT:127.0.0.1:$KESTRO_WEB_PORT $user@$host   # then, there, open the same address"
}

stop_showing_screen() {
    local pid
    for pid in "${KESTRO_VIEWER_PIDS[@]}"; do stop_viewer "$pid"; done
    KESTRO_VIEWER_PIDS=()
    KESTRO_VNC_PORT=""
    KESTRO_WEB_PORT=""
    KESTRO_VNC_PASSWORD=""
    KESTRO_WEB_TOKEN=""
}
