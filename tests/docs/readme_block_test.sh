#!/usr/bin/env bash
# readme_block (scripts/lib/readme.sh) on small READMEs: a block written
# between its markers and nothing else changed; a block that stands as it
# was leaves the file untouched; and every README whose markers are wrong,
# a block that cannot be read and a write that fails each get status 2, a
# line that says why, and the README exactly as it was.
#   tests/docs/readme_block_test.sh
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/lib/readme.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-block.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

begin='<!-- table: begin (a script writes this block) -->'
end='<!-- table: end -->'
printf '| new | block |\n' >"$work/block.md"

# A README, line by line, with "\n" between the lines.
readme() { printf '%s\n' "$@" >"$work/README.md"; }

# The block replaced; a mention of the marker inside a line is no marker.
readme "# Title" "See the table: begin below." "$begin" "| old |" "| rows |" "$end" "after"
out=$(readme_block "$work/README.md" table "$work/block.md" 2>&1); status=$?
[ $status -eq 0 ] || fail "a good README: status $status ($out)"
expected=$(printf '%s\n' "# Title" "See the table: begin below." "$begin" "| new | block |" "$end" "after")
[ "$(cat "$work/README.md")" = "$expected" ] || fail "a good README became: $(cat "$work/README.md")"
case $out in *"the \"table\" block written anew"*) ;; *) fail "a changed README is not said: $out" ;; esac

# The same block again: the file is not written (same inode, same time).
touch -d '2020-01-01' "$work/README.md"; before=$(stat -c '%i %Y' "$work/README.md")
out=$(readme_block "$work/README.md" table "$work/block.md" 2>&1); status=$?
[ $status -eq 0 ] && [ -z "$out" ] || fail "an unchanged block: status $status, said '$out'"
[ "$(stat -c '%i %Y' "$work/README.md")" = "$before" ] || fail "an unchanged block rewrote the README"

# Wrong markers: each README is left byte for byte as it was.
while IFS='|' read -r case lines; do
    eval "readme $lines"
    cp "$work/README.md" "$work/before.md"
    out=$(readme_block "$work/README.md" table "$work/block.md" 2>&1); status=$?
    [ $status -eq 2 ] || fail "$case: status $status"
    cmp -s "$work/README.md" "$work/before.md" || fail "$case: the README changed"
    case $out in *'needs one line "<!-- table: begin"'*) ;; *) fail "$case: said '$out'" ;; esac
    [ -z "$(ls "$work" | grep -v -x -e README.md -e before.md -e block.md)" ] || fail "$case: left a file: $(ls "$work")"
done <<'CASES'
no markers|"# Title" "text"
no end marker|"# Title" "$begin" "| old |" "text that must stay"
no begin marker|"# Title" "| old |" "$end" "after"
the end before the begin|"# Title" "$end" "between" "$begin" "after"
two blocks|"$begin" "a" "$end" "$begin" "b" "$end"
two begins|"$begin" "a" "$begin" "b" "$end"
CASES

# A block that cannot be read, and a write that fails (a file size limit
# stands for a full disk): status 2, said, the README as it was.
readme "# Title" "$begin" "| old |" "$end" "$(head -c 4000 /dev/zero | tr '\0' x)"
cp "$work/README.md" "$work/before.md"
out=$(readme_block "$work/README.md" table "$work/missing.md" 2>&1); status=$?
[ $status -eq 2 ] && cmp -s "$work/README.md" "$work/before.md" || fail "a missing block: status $status"
case $out in *"cannot read the block $work/missing.md"*) ;; *) fail "a missing block: said '$out'" ;; esac
out=$( (trap '' XFSZ; ulimit -f 2; readme_block "$work/README.md" table "$work/block.md") 2>&1); status=$?
[ $status -eq 2 ] && cmp -s "$work/README.md" "$work/before.md" || fail "a failed write: status $status"
case $out in *"left as it was"*) ;; *) fail "a failed write: said '$out'" ;; esac
[ -z "$(ls "$work" | grep -v -x -e README.md -e before.md -e block.md)" ] || fail "a failed write left a file: $(ls "$work")"

[ $failures -eq 0 ] && echo "readme_block: every case passed"
exit $((failures > 0))
