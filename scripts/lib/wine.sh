# The Wine settings every program and test runs with, set on sourcing, the
# Wine prefix and the Wine session (scripts/lib.sh sources this):
#
#   ensure_wine_prefix PREFIX [FROM] makes PREFIX ready, as setup does (a
#                                    copy of the ready prefix FROM, or a new
#                                    one), or completes it; checks it where it
#                                    is ready
#   start_wine_session [--own-display|--no-screen]
#                                    a Wine session of this shell's own: a
#                                    prefix no other session uses, its own
#                                    wineserver and, where no display is set
#                                    (or always with --own-display), a
#                                    virtual screen; stop_wine_session
#   start_virtual_screen             an Xvfb of our own that takes only the
#                                    clients holding this session's cookie:
#                                    sets KESTRO_SCREEN and XAUTHORITY
#   stop_virtual_screens             ends every screen started here
#   wineserver_of PREFIX             the PID of the wineserver serving PREFIX
#   warm_wine                        starts Wine's background services
#   keep_wine_desktop KEEPER         makes the session's desktop and keeps
#                                    it until the session ends
#   wine_crash_line                  the first line of its input in which
#                                    Wine says a program crashed (status 1
#                                    when there is none)
#
# Everything a session starts ends when the shell that started it ends in
# any way, kill -9 included: the servers by their parent's death signal,
# the Wine processes by the session's watchdog, which then removes the
# session's private folder.

export WINEPREFIX="${KESTRO_WINEPREFIX:-$HOME/.cache/kestro/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine is needed; this also keeps wineboot from asking for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

KESTRO_SCREEN_PIDS=()
KESTRO_SESSION_DIR=""
KESTRO_WATCHDOG_PID=""
KESTRO_WINESERVER_PID=""
KESTRO_PREFIX_LOCK=""
KESTRO_BASE_PREFIX=""

# --- The prefix ---

# The marker of the step that copies Wine's fonts into a prefix; a change of
# the step raises it, so that every prefix gets the step again.
kestro_fonts_version=1

# ensure_wine_prefix PREFIX [FROM] : PREFIX ready for the programs. A prefix
# that is not ready is made: as a copy of FROM where FROM is ready, else by
# wineboot with the settings below. Every prefix then gets Wine's fonts.
ensure_wine_prefix() {
    local prefix=$1 from=${2:-}
    if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.kestro-ready" ]; then
        mkdir -p "$prefix" || return 1
        if [ -n "$from" ] && [ "$from" != "$prefix" ] && [ -f "$from/.kestro-ready" ]; then
            echo "setup: making the Wine prefix $prefix from $from" >&2
            copy_wine_prefix "$from" "$prefix" || return 1
        else
            echo "setup: creating the Wine prefix $prefix (once; later runs use it as it stands)" >&2
            (
                export WINEPREFIX=$prefix
                wineboot -i </dev/null >/dev/null 2>&1
                # Xvfb has no window manager: without this Wine waits for one at each window.
                wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
                # A crashing program ends instead of waiting in a crash dialog.
                wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
                    </dev/null >/dev/null 2>&1
                wineserver -w
            ) || return 1
            [ -f "$prefix/system.reg" ] || { echo "setup: wineboot made no prefix in $prefix" >&2; return 1; }
            touch "$prefix/.kestro-ready"
        fi
    fi
    copy_wine_fonts "$prefix"
}

# copy_wine_prefix FROM TO : TO a copy of the ready prefix FROM. Wine's own
# DLLs and programs (most of a prefix, never written by a program) are hard
# links to FROM's; everything else is copied. The session lock and the name
# of FROM's server folder stay with FROM.
copy_wine_prefix() {
    local from=$1 to=$2 system=drive_c/windows folder
    # What a copy cut short left goes first (but the lock, which is held).
    find "$to" -mindepth 1 -maxdepth 1 ! -name .kestro-session -exec rm -rf {} + || return 1
    tar -C "$from" --exclude=./.kestro-session --exclude=./wineserver --exclude=./.kestro-ready \
        --exclude="./$system/system32" --exclude="./$system/syswow64" --exclude="./$system/winsxs" -cf - . |
        tar -C "$to" -xf - || return 1
    for folder in system32 syswow64 winsxs; do
        [ ! -d "$from/$system/$folder" ] || cp -al "$from/$system/$folder" "$to/$system/" || return 1
    done
    # Ready only once whole: a copy cut short is made again.
    touch "$to/.kestro-ready"
}

# copy_wine_fonts PREFIX : Wine's own fonts in the prefix. Debian's Wine
# never loads the fonts of its own font folder, so a prefix has no Marlett
# (the glyphs of the caption buttons: the close box shows an "r") and no
# bitmap "MS Sans Serif" (the dialogs' font, replaced by a wider and lower
# TrueType face). Wine loads every font of the prefix's Fonts folder: copy
# them there. The marker holds the step's version.
copy_wine_fonts() {
    local prefix=$1 fonts=/usr/share/wine/fonts
    [ "$(cat "$prefix/.kestro-fonts" 2>/dev/null)" != "$kestro_fonts_version" ] || return 0
    [ -f "$fonts/marlett.ttf" ] || { echo "setup: Wine's fonts are missing ($fonts): run scripts/setup" >&2; return 1; }
    echo "setup: copying Wine's fonts into the prefix $prefix" >&2
    mkdir -p "$prefix/drive_c/windows/Fonts" &&
        cp "$fonts"/* "$prefix/drive_c/windows/Fonts/" &&
        echo "$kestro_fonts_version" >"$prefix/.kestro-fonts"
}

# wineserver_of PREFIX : prints the PID of the wineserver of this user that
# serves PREFIX, if one runs. A wineserver works in a folder named after
# its prefix's device and inode, "server-<dev>-<inode>" in hexadecimal.
wineserver_of() {
    local folder pid
    folder=$(stat -c '%d %i' "$1" 2>/dev/null) || return 1
    folder=$(printf 'server-%x-%x' $folder)
    for pid in $(pgrep -u "$(id -u)" '^wineserver'); do
        if [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$folder" ]; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# claim_wine_prefix : WINEPREFIX becomes a prefix that no other session
# uses: the base one where it is free, else the first free one of
# "<base>-session-<n>" beside it. A session holds its prefix's lock
# (.kestro-session, flock) as long as anything of it runs; a prefix whose
# wineserver runs without a session (a program started by hand) is in use
# too.
claim_wine_prefix() {
    local base=$WINEPREFIX prefix n
    for ((n = 0; n < 32; n++)); do
        prefix=$base
        [ "$n" -eq 0 ] || prefix="$base-session-$n"
        mkdir -p "$prefix" || return 1
        exec {KESTRO_PREFIX_LOCK}>>"$prefix/.kestro-session"
        if flock -n "$KESTRO_PREFIX_LOCK" && ! wineserver_of "$prefix" >/dev/null; then
            KESTRO_BASE_PREFIX=$base
            export WINEPREFIX=$prefix
            (umask 077 && echo "$prefix" >"$KESTRO_SESSION_DIR/prefix")
            return 0
        fi
        exec {KESTRO_PREFIX_LOCK}>&-
    done
    KESTRO_PREFIX_LOCK=""
    echo "no free Wine prefix beside $base: 32 sessions use them" >&2
    return 1
}

release_wine_prefix() {
    [ -n "$KESTRO_PREFIX_LOCK" ] || return 0
    exec {KESTRO_PREFIX_LOCK}>&-
    KESTRO_PREFIX_LOCK=""
    export WINEPREFIX=$KESTRO_BASE_PREFIX
}

# --- The session's private folder ---

# make_session_folder : KESTRO_SESSION_DIR, a folder only this user can
# open (0700, its files 0600), for the session's secrets: the screen's
# cookie, the VNC password, the browser's token. A watchdog waits for the
# shell that made it to end, however it ended (kill -9 included): it then
# ends every Wine process of the session's prefix (named in the folder's
# file "prefix") and removes the folder.
make_session_folder() {
    local owner=$BASHPID
    [ -z "$KESTRO_SESSION_DIR" ] || return 0
    KESTRO_SESSION_DIR=$(umask 077 && mktemp -d "${TMPDIR:-/tmp}/kestro-session.XXXXXX") || return 1
    setsid bash -c '
        while kill -0 "$1" 2>/dev/null; do sleep 0.5; done
        if [ -s "$2/prefix" ]; then WINEPREFIX=$(cat "$2/prefix") wineserver -k; fi
        rm -rf "$2"' kestro-watchdog "$owner" "$KESTRO_SESSION_DIR" </dev/null >/dev/null 2>&1 &
    KESTRO_WATCHDOG_PID=$!
}

remove_session_folder() {
    local tries=50
    [ -n "$KESTRO_SESSION_DIR" ] || return 0
    # The watchdog is asked to end, and made to after 5 s: a session's end
    # never waits on it (one was seen to outlive its TERM under load).
    kill "$KESTRO_WATCHDOG_PID" 2>/dev/null || true
    while [ $tries -gt 0 ]; do
        case $(ps -o stat= -p "$KESTRO_WATCHDOG_PID" 2>/dev/null) in "" | Z*) break ;; esac
        tries=$((tries - 1))
        sleep 0.1
    done
    kill -KILL "$KESTRO_WATCHDOG_PID" 2>/dev/null || true
    wait "$KESTRO_WATCHDOG_PID" 2>/dev/null || true
    rm -rf "$KESTRO_SESSION_DIR"
    KESTRO_SESSION_DIR=""
    KESTRO_WATCHDOG_PID=""
}

# --- The virtual screen ---

# Starts a virtual screen of our own and sets KESTRO_SCREEN to its display
# (":N") and XAUTHORITY to the session's authority file. Xvfb picks a free
# display number itself and writes it to the file once it listens, so two
# screens started at the same moment never take the same number. It takes
# only clients that show the session's cookie (128 random bits), which is
# given to xauth on its input, never on a command line.
start_virtual_screen() {
    local authority cookie number_file pid tries=0
    make_session_folder || return 1
    authority=$KESTRO_SESSION_DIR/xauthority
    number_file=$KESTRO_SESSION_DIR/display.$RANDOM
    if [ ! -s "$authority" ]; then
        cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
        (umask 077 && : >"$authority" && printf 'add :0 MIT-MAGIC-COOKIE-1 %s\n' "$cookie" |
            xauth -q -f "$authority" source -) ||
            { echo "xauth could not write $authority" >&2; return 1; }
    fi
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -auth "$authority" -screen 0 1024x768x24 -nolisten tcp \
        3>"$number_file" </dev/null >/dev/null 2>&1 &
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
    # The clients look the cookie up by their display's name.
    cookie=$(xauth -f "$authority" list | awk 'NR == 1 { print $3 }')
    printf 'add %s MIT-MAGIC-COOKIE-1 %s\n' "$KESTRO_SCREEN" "$cookie" | xauth -q -f "$authority" source - ||
        { echo "xauth could not write $authority" >&2; return 1; }
    export XAUTHORITY=$authority
}

stop_virtual_screens() {
    local pid
    for pid in "${KESTRO_SCREEN_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KESTRO_SCREEN_PIDS=()
}

# A program that died of an unhandled exception makes Wine print this line
# (also with WINEDEBUG=-all); its exit status may be 0 all the same, so a
# script that judges a program reads its output for the line.
wine_crash_line() { grep -m 1 '^wine: Unhandled '; }

# --- The session ---

# Starts Wine's background services now, detached from our output, so that
# they do not hold a caller's output pipe open, and a first program does not
# wait for them.
warm_wine() { wine cmd /c exit </dev/null >/dev/null 2>&1 || true; }

# keep_wine_desktop KEEPER : starts KEEPER (desktop_keeper.exe, built with
# the tests) in this session and waits for its line: the session's desktop
# is then made, and it stays until the session ends, so that no test
# program has to start it (tests/support/DesktopKeeper.cpp says why). A
# desktop that Wine did not make, or a keeper it did not start or that said
# nothing within 60 s, is tried again a few times, each failure said with
# the keeper's words; status 1 after the last.
keep_wine_desktop() {
    local keeper=$1 attempt pid line tries log="$KESTRO_SESSION_DIR/desktop-keeper.log"
    for attempt in 1 2 3 4; do
        wine "$keeper" </dev/null >"$log" 2>&1 &
        pid=$!
        # Its line comes, or it ends without one, or the wait's bound passes.
        tries=1200
        while ! grep -q '^desktop_keeper: ' "$log" && kill -0 "$pid" 2>/dev/null && [ $tries -gt 0 ]; do
            tries=$((tries - 1))
            sleep 0.05
        done
        line=$(grep -m 1 '^desktop_keeper: ' "$log")
        line=${line%$'\r'}
        [ "$line" != "desktop_keeper: ready" ] || return 0
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        [ -n "$line" ] || [ $tries -gt 0 ] || line="the keeper said nothing within 60 s"
        echo "wine: the session's desktop was not made (attempt $attempt of 4): ${line:-$(tail -n 3 "$log")}" >&2
    done
    return 1
}

# start_wine_session [--own-display|--no-screen] : a Wine session of this
# shell's own, for a run of tests or a program: a prefix that no other
# session uses (made or checked as setup does), a persistent wineserver of
# it, and a virtual screen where no display is set (always with
# --own-display, never with --no-screen). stop_wine_session ends them, and
# so only what this session started.
start_wine_session() {
    local screen=where-none
    case ${1:-} in
    --own-display) screen=always ;;
    --no-screen) screen=never ;;
    esac
    KESTRO_WINESERVER_PID=""
    make_session_folder || return 1
    claim_wine_prefix || return 1
    ensure_wine_prefix "$WINEPREFIX" "$KESTRO_BASE_PREFIX" || return 1
    if [ "$screen" = always ] || { [ "$screen" = where-none ] && [ -z "${DISPLAY:-}" ]; }; then
        start_virtual_screen || return 1
        export DISPLAY=$KESTRO_SCREEN
    fi
    # Not given its parent's death signal: the watchdog ends it, and with
    # it every Wine process of the prefix, Wine's services too.
    wineserver -f -p </dev/null >/dev/null 2>&1 &
    KESTRO_WINESERVER_PID=$!
    warm_wine
}

# Ends the session: every Wine process of its prefix (the prefix is the
# session's alone), its wineserver and its screens; then it gives the
# prefix back and removes the private folder.
stop_wine_session() {
    if [ -n "${KESTRO_WINESERVER_PID:-}" ]; then
        if kill -0 "$KESTRO_WINESERVER_PID" 2>/dev/null; then wineserver -k >/dev/null 2>&1 || true; fi
        kill "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        wait "$KESTRO_WINESERVER_PID" 2>/dev/null || true
        KESTRO_WINESERVER_PID=""
    fi
    stop_virtual_screens
    release_wine_prefix
    remove_session_folder
}
