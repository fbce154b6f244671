#!/bin/sh
# Checks that every C and C++ source of the tree is as its .clang-format
# writes it, with the formatter Debian 12 ships (another version formats
# some constructs differently). Prints each file that differs with the
# first lines of the difference, and the command that formats it; exits
# non-zero when there is one.
#
#   scripts/check-format.sh [tree]     (default: this repository)
set -eu
cd "${1:-$(dirname "$0")/..}"

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
    echo "clang-format-14 is not installed: run scripts/install-deps.sh" >&2
    exit 2
fi

# The tree's own sources: what git tracks in a checkout, every source below
# the tree outside build folders otherwise.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ -z "${1:-}" ]; then
    list() { git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' '*.mm'; }
else
    list() { find . -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.mm' \) -print | sed 's|^\./||' | sort; }
fi

# The formatter's dry run names each line it would change as
# "file:line:column: error: code should be clang-formatted".
report="${TMPDIR:-/tmp}/plexa-format-report.$$"
trap 'rm -f "$report"' EXIT
list | tr '\n' '\0' | xargs -0 -r -n 100 "$formatter" --style=file --dry-run -Werror --ferror-limit=3 >"$report" 2>&1 && status=0 || status=$?

offences=$(grep -E '^[^ :]+:[0-9]+:[0-9]+: error:' "$report" | cut -d: -f1 | sort -u)
if [ -n "$offences" ]; then
    grep -E '^[^ :]+:[0-9]+:[0-9]+: error:' "$report" | sed 's/: error: code should be clang-formatted.*//'
    echo "$(echo "$offences" | wc -l) file(s) not as .clang-format writes them; format with:"
    echo "    $(basename "$formatter") -i" $offences
    exit 1
fi

# A formatter that failed without naming a line (an unreadable style or
# file) fails the check too.
if [ "$status" -ne 0 ]; then
    cat "$report" >&2
    exit 2
fi
