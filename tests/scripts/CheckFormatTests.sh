#!/bin/sh
# The format check run on trees made here with the repository's
# .clang-format: a source written otherwise is reported by its file and
# line, wherever it lies, and the same tree formatted passes; sources in
# build folders are not the tree's own and are left alone.
set -eu
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check-format.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/plexa-format-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0

fail()
{
    echo "FAILED: $*"
    failures=$((failures + 1))
}

for file in core/Planted.cpp engine/patch/Planted.h tests/gui/Planted.cpp; do
    tree="$work/$(echo "$file" | tr / _)"
    mkdir -p "$tree/$(dirname "$file")" "$tree/core" "$tree/build/core"
    cp "$repo/.clang-format" "$tree/"
    printf 'int formatted (int x)\n{\n    return x + 1;\n}\n' >"$tree/core/Formatted.cpp"
    # Not the tree's own: a build folder's sources are never checked.
    printf 'int generated(int x){return x;}\n' >"$tree/build/core/Generated.cpp"

    printf 'int planted (int x)\n{\n    if (x > 0) { return x; }\n    return 0;\n}\n' >"$tree/$file"
    if output=$(sh "$check" "$tree" 2>&1); then
        fail "$file: an unformatted block passed"
    elif ! echo "$output" | grep -q "^$file:3:"; then
        fail "$file: not reported at its line 3:"
        echo "$output" | sed 's/^/    /'
    elif echo "$output" | grep -q -e Formatted -e Generated; then
        fail "$file: a formatted or build folder's file was reported:"
        echo "$output" | sed 's/^/    /'
    fi

    printf 'int planted (int x)\n{\n    if (x > 0)\n    {\n        return x;\n    }\n    return 0;\n}\n' >"$tree/$file"
    if ! output=$(sh "$check" "$tree" 2>&1); then
        fail "$file: the tree formatted does not pass:"
        echo "$output" | sed 's/^/    /'
    fi
done

# An include out of order is a format fault too.
tree="$work/includes"
mkdir -p "$tree/gui"
cp "$repo/.clang-format" "$tree/"
printf '#include "b.h"\n#include "a.h"\n' >"$tree/gui/Includes.cpp"
sh "$check" "$tree" >/dev/null 2>&1 && fail "gui/Includes.cpp: includes out of order passed"

[ "$failures" -eq 0 ]
