#!/bin/sh
# Runs a check of the tree on trees made here, one line planted in each, and
# reports each row where the check does not answer as expected. Each row on
# the standard input is
#   file | line planted | reported (yes/no)
# The line is planted in a function body at line 5 of the file, after
# firstLine; a reported line must be reported at that file and line, and the
# same tree without it must pass. Each tree also holds a copy of each
# repository file named after firstLine.
#
#   tests/scripts/PlantedRows.sh <check script> <firstLine> [repository file...] <rows
set -eu
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/$1"
first="$2"
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/plexa-planted-rows.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
rows=0

while IFS='|' read -r file line expected; do
    [ -n "$file" ] || continue
    rows=$((rows + 1))
    tree="$work/tree$rows"
    mkdir -p "$tree/$(dirname "$file")"
    for kept in "$@"; do
        mkdir -p "$tree/$(dirname "$kept")"
        cp "$repo/$kept" "$tree/$kept"
    done
    printf '%s\n\nvoid f()\n{\n    %s\n}\n' "$first" "$line" >"$tree/$file"

    if output=$(sh "$check" "$tree" 2>&1); then reported=no; else reported=yes; fi

    if [ "$reported" != "$expected" ]; then
        echo "FAILED: $file: '$line' reported: $reported, expected: $expected"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    elif [ "$reported" = yes ] && ! echo "$output" | grep -q "^$file:5: "; then
        echo "FAILED: $file: '$line' reported elsewhere than line 5:"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    fi

    # Without the planted line the same tree passes.
    printf '%s\n' "$first" >"$tree/$file"
    if ! sh "$check" "$tree" >/dev/null 2>&1; then
        echo "FAILED: $file: the tree without '$line' does not pass"
        failures=$((failures + 1))
    fi
done

echo "$((rows - failures)) passed, $failures failed"
[ "$failures" = 0 ]
