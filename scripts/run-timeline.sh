# Sourced by ./run for "./run PROGRAM --timeline": the run's timeline, tap and
# trace go to a run folder of its own, and when the program has ended its
# picture is drawn and its figures printed.

# timeline_begin <program> : makes build/runs/<program>-<time>/ and points
# the simulated driver's timeline, tap and (unless one is set) trace at it.
timeline_begin() {
    timeline_folder="build/runs/$1-$(date +%Y%m%d-%H%M%S)"
    mkdir -p "$timeline_folder"
    timeline_folder=$(cd "$timeline_folder" && pwd)
    export KESTRO_SIM_TIMELINE="Z:$timeline_folder/timeline.json" KESTRO_SIM_TAP="Z:$timeline_folder/tap.csv"
    [ -n "${KESTRO_SIM_TRACE:-}" ] || export KESTRO_SIM_TRACE="Z:$timeline_folder/trace.txt"
    echo "run: the run's timeline, tap and trace go to $timeline_folder"
}

# timeline_end : (also after a Ctrl+C, once the program has ended) draws the run's picture and its page and prints where they
# are, the figures and how to open the timeline in a trace viewer. A file
# that the driver could not create is said plainly (the program ran as it
# would without it).
timeline_end() {
    local file missing=0
    for file in timeline.json tap.csv; do
        if [ ! -s "$timeline_folder/$file" ]; then
            echo "run: the driver wrote no $timeline_folder/$file (it could not create it, or the program made no driver call)"
            missing=1
        fi
    done
    [ $missing -eq 0 ] || return 0
    echo "run: the figures of the run:"
    if scripts/timeline "$timeline_folder" -o "$timeline_folder/timeline.png" -o "$timeline_folder/timeline.html" \
        --figures | sed 's/^/       /'; then
        echo "run: the picture: $timeline_folder/timeline.png"
        echo "run: another stretch of it: scripts/timeline $timeline_folder -o stretch.png --from 1.0 --to 1.5"
        echo "run: to zoom into any pass, open $timeline_folder/timeline.html in a browser (no network needed)"
    fi
    echo "run: to see every call in a trace viewer, open $timeline_folder/timeline.json"
    echo "       in Perfetto's UI, https://ui.perfetto.dev (\"Open trace file\"; that page needs the network),"
    echo "       or offline in speedscope: build/speedscope/node_modules/speedscope/dist/release/index.html"
}
