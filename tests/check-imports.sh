#!/usr/bin/env bash
# Checks that a program imports Kestro.dll by ordinal only, and exactly the
# operations it is meant to call.
#   check-imports.sh <objdump> <operations file> <program.exe> <operation>...
# The operations file is the driver's table as the build writes it, one
# "<name> <ordinal>" a line; the operations are named as there (Qlem_PollAI).
set -euo pipefail
objdump=$1; operations=$2; exe=$3; shift 3

declare -A ordinal_of name_of
while read -r name ordinal; do
    ordinal_of[$name]=$ordinal
    name_of[$ordinal]=$name
done <"$operations"

expected_ordinals=()
for name in "$@"; do
    [ -n "${ordinal_of[$name]:-}" ] || { echo "$name is not an operation of the driver (driver/KestroOperations.h)"; exit 1; }
    expected_ordinals+=("${ordinal_of[$name]}")
done
expected=$(printf '%s\n' "${expected_ordinals[@]}" | sort -n | tr '\n' ' ')

table=$("$objdump" -p "$exe" | awk '
    /DLL Name:/ { inside = ($3 == "Kestro.dll"); next }
    inside && /^[[:space:]]*$/ { inside = 0 }
    inside && /vma:/ { next }
    inside { print }')
[ -n "$table" ] || { echo "$exe does not import Kestro.dll"; exit 1; }

by_name=$(awk '$3 != "<none>"' <<<"$table")
if [ -n "$by_name" ]; then
    echo "$exe imports Kestro.dll operations by name:"; echo "$by_name"; exit 1
fi
# The ordinal is the low 16 bits of the thunk (objdump prints the Ord column
# in decimal for 32-bit images but in hex for 64-bit ones).
actual=$(awk '{ print $1 }' <<<"$table" | while read -r thunk; do echo $((16#${thunk: -4})); done |
    sort -n | tr '\n' ' ')
if [ "$actual" != "$expected" ]; then
    echo "$exe imports Kestro.dll ordinals [ $actual] where [ $expected] are expected"
    # Each difference by name (comm takes lines in the order of sort).
    lines() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort; }
    named() { while read -r o; do echo "  $1: ${name_of[$o]:-"no operation"} ($o)"; done; }
    comm -23 <(lines "$actual") <(lines "$expected") | named "imported, not expected"
    comm -13 <(lines "$actual") <(lines "$expected") | named "expected, not imported"
    exit 1
fi
echo "$exe imports Kestro.dll by ordinal only: $actual"
