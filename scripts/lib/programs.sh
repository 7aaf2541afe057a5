# The programs and their facts that the scripts read, each from the one
# place that states it (scripts/lib.sh sources this):
#
#   kestro_programs [--dialogs]      the programs, from the top CMakeLists.txt
#   program_caption PROGRAM          a windowed program's dialog caption

# The programs, one a line, as the top CMakeLists.txt lists them: all of
# them, or with --dialogs the windowed ones only.
kestro_programs() {
    if [ "${1:-}" = --dialogs ]; then cmake_list KESTRO_DIALOG_PROGRAMS; else cmake_list KESTRO_PROGRAMS; fi
}

# program_caption PROGRAM : the caption of the program's dialog, as its
# resource file gives it.
program_caption() {
    sed -n 's/^CAPTION "\(.*\)"[[:space:]]*$/\1/p' "$kestro_root/programs/$1/$1.rc"
}

# cmake_list NAME : the words of the top CMakeLists.txt's set(NAME ...), one
# a line, a ${LIST} in it replaced by that list's words.
cmake_list() {
    local word
    for word in $(sed -n "s/^set($1 \(.*\))\$/\1/p" "$kestro_root/CMakeLists.txt"); do
        case $word in
        '${'*'}') word=${word#'${'}; cmake_list "${word%'}'}" ;;
        *) echo "$word" ;;
        esac
    done
}
