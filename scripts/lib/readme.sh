# The READMEs' generated blocks (scripts/lib.sh sources this):
#
#   readme_block README MARKER FILE  FILE's lines into README between its
#                                    "<!-- MARKER: begin" and "end" comments

# readme_block README MARKER FILE : writes FILE's lines into the Markdown file
# README between the comments "<!-- MARKER: begin" and "<!-- MARKER: end", in
# place of what stood there, and says so when that changed it. Each marker
# must stand once, the begin before the end: otherwise README is left as it
# was and the function says which marker is wrong, with status 2, so that no
# text past a lost end marker is ever cut away. The new text is written
# beside README and renamed over it once whole, so a failed write (a full
# disk) leaves README as it was, and is said.
readme_block() {
    local readme=$1 marker=$2 file=$3 new status=0
    if [ ! -r "$file" ]; then
        echo "readme_block: cannot read the block $file" >&2
        return 2
    fi
    new=$(mktemp "$readme.XXXXXX") || { echo "readme_block: cannot write beside $readme" >&2; return 2; }
    # Exit 3: a marker missing, twice, or the end before the begin.
    awk -v begin="<!-- $marker: begin" -v end="<!-- $marker: end" -v file="$file" '
        index($0, begin) == 1 { begins++; print; while ((getline l < file) > 0) print l; skip = 1; next }
        index($0, end) == 1 { ends++; if (!skip) bad = 1; skip = 0 }
        !skip { print }
        END { if (bad || begins != 1 || ends != 1) exit 3 }
    ' "$readme" >"$new" || status=$?
    if [ $status -ne 0 ]; then
        rm -f "$new"
        if [ $status -eq 3 ]; then
            echo "readme_block: $readme needs one line \"<!-- $marker: begin\" and, after it, one \"<!-- $marker: end\"; left as it was" >&2
        else
            echo "readme_block: cannot write the new $readme; left as it was" >&2
        fi
        return 2
    fi
    if cmp -s "$new" "$readme"; then
        rm -f "$new"
        return 0
    fi
    if ! { chmod --reference="$readme" "$new" && mv -f "$new" "$readme"; }; then
        rm -f "$new"
        echo "readme_block: cannot write $readme; left as it was" >&2
        return 2
    fi
    echo "$readme: the \"$marker\" block written anew"
}
