# The shared functions of the repository's scripts; every bash script sources
# it: source "$root/scripts/lib.sh". It sources the library's parts, one per
# concern, each of which lists its functions at its top:
#
#   scripts/lib/programs.sh   the programs, from the top CMakeLists.txt
#   scripts/lib/readme.sh     README.md's generated blocks
#   scripts/lib/packages.sh   installing Debian packages
#   scripts/lib/wine.sh       the Wine settings (set on sourcing), the
#                             virtual screen and the Wine session
#   scripts/lib/viewers.sh    a virtual screen shown to a VNC viewer and a
#                             browser on this machine
#   scripts/lib/console.sh    a console program driven in tmux
#
# Every wait polls for its event and has a bound; none is a fixed time.

kestro_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

for kestro_part in programs readme packages wine viewers console; do
    source "$kestro_root/scripts/lib/$kestro_part.sh"
done
unset kestro_part
