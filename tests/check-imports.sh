#!/usr/bin/env bash
# Checks that a program imports Kestro.dll by ordinal only, and exactly the
# operations it is meant to call.
#   check-imports.sh <objdump> <program.exe> <ordinal>...
set -euo pipefail
objdump=$1; exe=$2; shift 2
expected=$(printf '%s\n' "$@" | sort -n | tr '\n' ' ')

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
    echo "$exe imports Kestro.dll ordinals [ $actual] where [ $expected] are expected"; exit 1
fi
echo "$exe imports Kestro.dll by ordinal only: $actual"
