# README.md's generated blocks (scripts/lib.sh sources this):
#
#   readme_block MARKER FILE         FILE's lines into README.md between its
#                                    "<!-- MARKER: begin" and "end" comments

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
