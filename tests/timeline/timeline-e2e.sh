#!/usr/bin/env bash
# One real run of a program with the timeline and the tap set, recorded by
# scripts/record-run (a dialog program through show_dialog.exe, dravik in a
# tmux console), then checked by check_run.py and opened in the trace viewer
# speedscope by speedscope_check.py, and its table of samples checked by
# samples_check.py; then its HTML page, opened in headless
# Chromium by page_check.py.
#
#   timeline-e2e.sh <bin folder> <program>
set -uo pipefail
bin=${1:?usage: timeline-e2e.sh <bin folder> <program>}
program=${2:?usage: timeline-e2e.sh <bin folder> <program>}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/timeline-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset KESTRO_SIM_CONFIG
# A paced dialog records 300 passes: enough that its whole run's view
# crowds the calls into the same pixels, where the page must still show the
# fetches. orvane's passes pause 100 ms between calls: 30 of them.
case $program in
dravik) kind=continuous; count=3 ;;
orvane) kind=dialog; count=30 ;;
*) kind=dialog; count=300 ;;
esac
"$root/scripts/record-run" --bin "$bin" "$program" "$work/run" "$count" || { echo "FAIL: the run was not recorded"; exit 1; }
"$here/check_run.py" "$work/run" "$kind" || exit 1
"$here/speedscope_check.py" "$work/run" || exit 1
"$root/scripts/timeline" "$work/run" --samples "$work/run/samples.csv" || { echo "FAIL: no table was written"; exit 1; }
"$here/samples_check.py" "$work/run" "$work/run/samples.csv" || exit 1
"$root/scripts/timeline" "$work/run" -o "$work/run/timeline.html" || { echo "FAIL: no page was written"; exit 1; }
"$here/page_check.py" "$work/run" "$work/run/timeline.html"
