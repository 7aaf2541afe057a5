#!/usr/bin/env bash
# The release archive, tested from the archive alone, as a user on Windows
# gets it: each road unpacks the archive into a new temporary folder and
# works only with what is in it.
#
#   release-e2e.sh --roads     the roads, one a line
#   release-e2e.sh <road>      one road, with the environment below
#
#   Package       makes the archive with CPack from the build tree (the
#                 other roads' fixture)
#   Contents      the archive's files against the list below; README.txt's
#                 Windows line ends and version; the version resources; the
#                 DLLs each program needs are in the archive or Windows' own
#   PlainPrefix   a new Wine prefix made by plain wineboot, without our
#                 settings or fonts: each dialog program started from the
#                 unpacked folder, its dialog seen and one acquisition run
#                 with the trace on, as README.txt says; dravik's prompts
#                 answered until it counts callbacks; nothing written but
#                 the traces, in the folder they name
#   FirstBlock    the kit's first-block example built out of tree, as C,
#                 with only the toolchain file and CMAKE_PREFIX_PATH, run
#                 beside the archive's Kestro.dll: its samples exact on the
#                 counter board, each failure's status, every board file read
#   HeaderAlone   sdk/include/Kestro.h alone as C99 and as C++17, warnings
#                 as errors; the first-block example clean as C99 at -O2
#
# The environment (tests/release/CMakeLists.txt sets it):
#   KESTRO_RELEASE_DIR       the folder CPack makes the archive in
#   KESTRO_RELEASE_VERSION   the project's version
#   KESTRO_RELEASE_ARCH      win32 or win64: the archive is
#                            kestro-demos-<version>-<arch>.zip
#   KESTRO_CPACK             cpack, and KESTRO_CPACK_CONFIG its configuration
#   KESTRO_TOOLCHAIN         the MinGW-w64 toolchain file
#   KESTRO_CC, KESTRO_CXX    its C and C++ compilers; KESTRO_OBJDUMP its objdump
#   KESTRO_BIN               the build's bin folder (show_dialog.exe, the
#                            test's own tool that drives a dialog from outside)
#
# Every wait is for an event (a line of show_dialog, a text on the console,
# the console reading), bounded generously; none is a fixed time.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

roads=(Package Contents PlainPrefix FirstBlock HeaderAlone)
if [ "${1:-}" = --roads ]; then
    printf '%s\n' "${roads[@]}"
    exit 0
fi
road=${1:?usage: release-e2e.sh <road>}
source "$root/scripts/lib.sh"

version=${KESTRO_RELEASE_VERSION:?}
archive=${KESTRO_RELEASE_DIR:?}/kestro-demos-$version-${KESTRO_RELEASE_ARCH:?}.zip
top=$(basename "$archive" .zip)  # the archive's one top folder

# The archive's files, below its top folder. A file that goes missing, or
# one that slips in (a test program, an import library of the wrong kind),
# fails Contents.
expected_files() {
    cat <<'EOF'
Kestro.dll
README.txt
boards/counter.txt
boards/default-boards.txt
boards/fail-card-info.txt
boards/fail-config.txt
boards/fail-event.txt
boards/fail-fetch.txt
boards/fail-open.txt
boards/fail-poll.txt
boards/fail-start.txt
boards/fail-stop.txt
boards/malformed.txt
boards/no-boards.txt
boards/pulse.csv
boards/recorded-signal.txt
dravik.exe
orvane.exe
quillet.exe
sdk/examples/first-block/CMakeLists.txt
sdk/examples/first-block/first-block.c
sdk/include/Kestro.h
sdk/lib/Kestro.def
sdk/lib/cmake/Kestro/KestroConfig.cmake
sdk/lib/cmake/Kestro/KestroConfigVersion.cmake
sdk/lib/libKestro.dll.a
tessaly.exe
EOF
}

# The DLLs of Windows itself that a program of the archive may import; every
# other DLL it imports must be in the archive.
windows_dlls="kernel32.dll user32.dll gdi32.dll msvcrt.dll"

work=$(mktemp -d "${TMPDIR:-/tmp}/release-e2e.XXXXXX")
plain_prefix=""
cleanup() {
    local status=$?
    console_stop_all
    # The plain prefix's own wineserver and programs end with the road.
    [ -z "$plain_prefix" ] || WINEPREFIX=$plain_prefix wineserver -k >/dev/null 2>&1
    rm -rf "$work"
    [ $status != 0 ] || echo "ok: $road"
    exit $status
}
trap cleanup EXIT

fail() {
    echo "FAIL [$road]: $*"
    exit 1
}

# unpack : the archive unpacked into the road's new folder; sets $folder
# to its top folder.
unpack() {
    [ -f "$archive" ] || fail "no archive $archive (the Release.Package fixture makes it)"
    mkdir "$work/unpacked" && (cd "$work/unpacked" && cmake -E tar xf "$archive") || fail "cannot unpack $archive"
    folder=$work/unpacked/$top
    [ -d "$folder" ] || fail "the archive has no top folder $top"
}

# files_below <folder> : the files below it, one a line, sorted.
files_below() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

road_Package() {
    rm -rf "$KESTRO_RELEASE_DIR"
    "${KESTRO_CPACK:?}" --config "${KESTRO_CPACK_CONFIG:?}" -B "$KESTRO_RELEASE_DIR" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    [ -f "$archive" ] || { cat "$work/cpack.log"; ls "$KESTRO_RELEASE_DIR"; fail "cpack made no $(basename "$archive")"; }
    echo "archive: $archive, $(stat -c %s "$archive") bytes"
}

road_Contents() {
    local entries strays listed file dll
    entries=$(cmake -E tar tf "$archive") || fail "cannot list $archive"
    strays=$(grep -v "^$top/" <<<"$entries")
    [ -z "$strays" ] || fail "entries outside the top folder $top/: $strays"
    listed=$(sed -e "s|^$top/||" -e '/\/$/d' -e '/^$/d' <<<"$entries" | LC_ALL=C sort)
    [ "$listed" = "$(expected_files)" ] ||
        fail "the archive's files differ from the list (< expected, > in the archive):
$(diff <(expected_files) <(printf '%s\n' "$listed"))"

    # cmake --install puts the same files into a folder of one's choice.
    cmake --install "$(dirname "${KESTRO_CPACK_CONFIG:?}")" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; fail "cmake --install failed"; }
    [ "$(files_below "$work/installed")" = "$(expected_files)" ] ||
        fail "cmake --install installs other files than the archive's (< expected, > installed):
$(diff <(expected_files) <(files_below "$work/installed"))"

    unpack
    # README.txt: Windows line ends on every line, the version named.
    [ "$(grep -c $'\r$' "$folder/README.txt")" = "$(wc -l <"$folder/README.txt")" ] ||
        fail "README.txt has lines without a Windows line end"
    grep -F "Kestro acquisition demos $version" "$folder/README.txt" >/dev/null ||
        fail "README.txt does not name the version $version"
    # The version resources: the DLL's is the release's, the programs' keep
    # their own "1, 0, 0, 1".
    strings -e l "$folder/Kestro.dll" | grep -A1 -x FileVersion | grep -x -F "$version" >/dev/null ||
        fail "Kestro.dll's version resource does not say $version"
    for file in dravik orvane quillet tessaly; do
        strings -e l "$folder/$file.exe" | grep -A1 -x FileVersion | grep -x -F "1, 0, 0, 1" >/dev/null ||
            fail "$file.exe's version resource does not say 1, 0, 0, 1"
    done
    # Every DLL that a program or the DLL imports is beside it or Windows' own.
    for file in "$folder"/*.exe "$folder"/*.dll; do
        for dll in $("${KESTRO_OBJDUMP:?}" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
            [[ " $windows_dlls " == *" $dll "* ]] && continue
            ls "$folder" | tr 'A-Z' 'a-z' | grep -x -F "$dll" >/dev/null ||
                fail "$(basename "$file") needs $dll, which the archive lacks"
        done
    done
}

# show_dialog_run <program> <caption> : the program started from the
# unpacked folder by show_dialog, its dialog seen, board 0 chosen,
# "ACTIVE" pressed and 6 blocks fetched, then "STOP" and "EXIT".
show_dialog_run() {
    local program=$1 caption=$2 line=""
    coproc SHOW { wine "$work/tools/show_dialog.exe" "$program.exe" "$caption" 0 run 2>"$work/$program.err"; }
    read -r -t 120 line <&"${SHOW[0]}"
    [[ "$line" == ready* ]] ||
        fail "$program: its dialog \"$caption\" did not show, or its run did not start: ${line%$'\r'} $(cat "$work/$program.err")"
    echo "passes 6" >&"${SHOW[1]}"
    read -r -t 120 line <&"${SHOW[0]}"
    [[ "$line" == "passes 6"* ]] || fail "$program: the run did not reach 6 blocks: ${line%$'\r'}"
    echo >&"${SHOW[1]}"
    wait "$SHOW_PID" || fail "$program did not end through EXIT: $(cat "$work/$program.err")"
    wine_crash_line <"$work/$program.err" && fail "$program crashed: $(cat "$work/$program.err")"
    return 0
}

# fetches <trace> : the successful fetches and polls in a trace.
fetches() { grep -cE '^[0-9.]+ Qlem_(GetAIBuffer|PollAI)\(.*\) = 0' "$1"; }

road_PlainPrefix() {
    local caption status
    unpack
    mkdir "$work/tools" && cp "${KESTRO_BIN:?}/show_dialog.exe" "$work/tools/" || fail "no show_dialog.exe"
    # A prefix as a user's own Wine makes it: plain wineboot, no settings,
    # no fonts of ours.
    plain_prefix=$work/prefix
    export WINEPREFIX=$plain_prefix KESTRO_WINEPREFIX=$plain_prefix
    wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot failed"; }
    # The registry is on disk once the prefix's wineserver has ended.
    wineserver -w
    [ -f "$plain_prefix/system.reg" ] || fail "wineboot made no prefix"
    warm_wine

    cd "$folder" || fail "no folder $folder"
    # What the folder holds after the runs: what it held, the four traces
    # (each a file of the folder the program starts in, as README.txt turns
    # the trace on), and quillet's timeline and tap, in the folder they name.
    local expected program
    expected=$( (files_below "$folder"
        for program in $(kestro_programs); do echo "$program-trace.txt"; done
        echo observed/quillet-timeline.json
        echo observed/quillet-tap.csv) | LC_ALL=C sort)
    mkdir observed || fail "cannot make a folder in $folder"
    for program in $(kestro_programs --dialogs); do
        caption=$(program_caption "$program")
        if [ "$program" = quillet ]; then
            export KESTRO_SIM_TIMELINE=observed\\quillet-timeline.json KESTRO_SIM_TAP=observed\\quillet-tap.csv
        fi
        KESTRO_SIM_TRACE="$program-trace.txt" show_dialog_run "$program" "$caption"
        unset KESTRO_SIM_TIMELINE KESTRO_SIM_TAP
        [ "$(fetches "$program-trace.txt")" -ge 6 ] ||
            fail "$program: its trace shows fewer than 6 fetched blocks: $(tail -n 5 "$program-trace.txt")"
        tail -n 1 "$program-trace.txt" | grep -E ' Qlem_CloseDriver\(\) = 0' >/dev/null ||
            fail "$program: EXIT did not close the driver: $(tail -n 1 "$program-trace.txt")"
    done

    # dravik in a console, its prompts answered until it counts callbacks.
    KESTRO_SIM_TRACE=dravik-trace.txt console_start dravik wine ./dravik.exe || fail "tmux could not start a console"
    console_answer dravik "Please selection board" 0 || fail "dravik: no board prompt answered (status $?): $(console_screen dravik)"
    console_answer dravik "Please selection Gain Code:" 0 || fail "dravik: no gain prompt answered (status $?): $(console_screen dravik)"
    console_wait dravik "Callback Count = 2" 60 || fail "dravik counted no 2 callbacks: $(console_screen dravik)"
    console_keys dravik x
    console_wait dravik "Press any key" 30 || fail "dravik did not stop at a key: $(console_screen dravik)"
    console_keys dravik x
    console_wait_gone dravik 30 || fail "dravik did not end after its final pause"
    status=$(console_status dravik)
    [ "$status" = 0 ] || fail "dravik ended with status $status: $(console_screen dravik)"
    console_screen dravik | wine_crash_line && fail "dravik crashed"
    [ "$(grep -cE '^[0-9.]+ Qlem_GetAIBuffer\(0, 4096, ptr\) = 0' dravik-trace.txt)" -ge 2 ] ||
        fail "dravik's trace shows fewer than 2 fetched blocks"

    # Nothing was written but the four traces and quillet's timeline and
    # tap, where they were asked for.
    local after
    after=$(files_below "$folder")
    [ "$after" = "$expected" ] || fail "the folder changed otherwise than by the traces, timeline and tap asked for:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$after"))"
}

# first_block <board file> : runs first-block.exe in the unpacked folder on
# that board file: its output in $work/out.txt (Windows line ends taken
# off), its standard error in $work/err, its exit status in $first_status.
first_block() {
    (cd "$folder" && KESTRO_SIM_CONFIG="$1" "$root/scripts/wine-run" first-block.exe >"$work/out" 2>"$work/err")
    first_status=$?
    tr -d '\r' <"$work/out" >"$work/out.txt"
}

road_FirstBlock() {
    local built=$work/first-block file j
    unpack
    cmake -S "$folder/sdk/examples/first-block" -B "$built" -DCMAKE_TOOLCHAIN_FILE="${KESTRO_TOOLCHAIN:?}" \
        -DCMAKE_PREFIX_PATH="$folder/sdk" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "the example does not configure against the kit"; }
    cmake --build "$built" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the example does not build"; }
    grep -F 'Building C object' "$work/build.log" >/dev/null || fail "the example was not built as C"
    cmp -s "$built/Kestro.dll" "$folder/Kestro.dll" || fail "the example's build did not copy the kit's Kestro.dll"
    cp "$built/first-block.exe" "$folder/" || fail "no first-block.exe"

    # The counter board makes every sample exact: sample j of channel 0 is
    # code j, -10 + j * 20 / 4096 volts in range 0; the block of 1000 has the
    # mean of codes 0 to 999.
    first_block boards/counter.txt
    [ "$first_status" = 0 ] || fail "first-block on the counter board ended with $first_status: $(cat "$work/out.txt" "$work/err")"
    {
        echo "The driver reports 1 board(s)"
        echo 'board 0: "KA-CNT Sim", 4 channels'
        for j in 0 1 2 3 4 5 6 7 8 9; do awk -v j=$j 'BEGIN { printf "sample %d: %.6f V\n", j, -10 + j * 20 / 4096 }'; done
        awk 'BEGIN { printf "mean of 1000 samples: %.6f V\n", -10 + 499.5 * 20 / 4096 }'
    } >"$work/expected.txt"
    diff "$work/expected.txt" "$work/out.txt" >"$work/diff" || fail "first-block's output differs from the counter's:
$(cat "$work/diff")"

    # Each failure gets its status, named with its call.
    local row expected_line
    while IFS='|' read -r file expected_line; do
        first_block "boards/$file"
        [ "$first_status" = 1 ] || fail "first-block on $file ended with $first_status, not 1"
        grep -x -F "$expected_line" "$work/out.txt" >/dev/null ||
            fail "first-block on $file did not print \"$expected_line\": $(cat "$work/out.txt")"
    done <<'EOF'
no-boards.txt|Qlem_ConfigAI failed with status 0x0102
fail-open.txt|Qlem_OpenDriver failed with status 0x0F10
fail-config.txt|Qlem_ConfigAI failed with status 0x0F20
malformed.txt|Qlem_OpenDriver failed with status 0x0F01
EOF
    grep -F 'Kestro simulator: boards/malformed.txt:6: unknown wave "sinus"' "$work/err" >/dev/null ||
        fail "the malformed board file got no message naming its line: $(cat "$work/err")"

    # Every other board file of the archive reads: the driver opens on it.
    for file in "$folder"/boards/*.txt; do
        file=$(basename "$file")
        case $file in malformed.txt | fail-open.txt) continue ;; esac
        first_block "boards/$file"
        grep -x -E 'The driver reports [0-9]+ board\(s\)' "$work/out.txt" >/dev/null ||
            fail "the driver did not open on $file: $(cat "$work/out.txt" "$work/err")"
    done
}

road_HeaderAlone() {
    local compile
    unpack
    for compile in "${KESTRO_CC:?} -x c -std=c99" "${KESTRO_CXX:?} -x c++ -std=c++17"; do
        echo '#include <Kestro.h>' | $compile -Wall -Wextra -pedantic -Werror -fsyntax-only -I "$folder/sdk/include" - \
            >"$work/compile.log" 2>&1 || { cat "$work/compile.log"; fail "Kestro.h alone does not compile with $compile"; }
    done
    # The learner's example compiles clean too; optimised, so that the
    # compiler also sees an index or a loop that runs past a buffer's end
    # (the read or write of one element beyond it shows in no output).
    $KESTRO_CC -std=c99 -O2 -Wall -Wextra -pedantic -Werror -I "$folder/sdk/include" -c \
        "$folder/sdk/examples/first-block/first-block.c" -o "$work/first-block.o" >"$work/compile.log" 2>&1 ||
        { cat "$work/compile.log"; fail "first-block.c does not compile clean as C99"; }
}

case " ${roads[*]} " in
*" $road "*) "road_$road" ;;
*) fail "no road $road (release-e2e.sh --roads lists them)" ;;
esac
