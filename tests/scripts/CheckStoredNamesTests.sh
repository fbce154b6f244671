#!/bin/sh
# The stored-names check run on trees made here, each holding the real patch
# schema and one planted line: every spelling of a name the schema owns
# alone must be reported at its file and line, and the same tree without it
# must pass. The rows are
#   file | line planted | reported (yes/no)
set -eu
repo="$(cd "$(dirname "$0")/../.." && pwd)"
check="$repo/scripts/check-stored-names.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/plexa-stored-names-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
rows=0

while IFS='|' read -r file line expected; do
    [ -n "$file" ] || continue
    rows=$((rows + 1))
    tree="$work/tree$rows"
    mkdir -p "$tree/core" "$tree/$(dirname "$file")"
    cp "$repo/core/PatchSchema.h" "$tree/core/PatchSchema.h"
    printf '#include "core/PatchSchema.h"\n\nvoid f()\n{\n    %s\n}\n' "$line" >"$tree/$file"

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
    printf '#include "core/PatchSchema.h"\n' >"$tree/$file"
    if ! sh "$check" "$tree" >/dev/null 2>&1; then
        echo "FAILED: $file: the tree without '$line' does not pass"
        failures=$((failures + 1))
    fi
done <<'ROWS'
engine/macros/Links.cpp|auto* segment = xml.createNewChildElement ("Segment");|yes
gui/panels/Curve.cpp|segment->setAttribute ("fxMin", 0.0);|yes
content/factory/Curves.cpp|segment->setAttribute ("curvature", 0.5);|yes
engine/macros/Links.cpp|segment->setAttribute ("fx" "Max", 1.0);|yes
engine/macros/Links.cpp|segment->setAttribute (juce::String ("fy") + "Min", 0.0);|yes
engine/macros/Links.cpp|segment->setAttribute ("fy" + juce::String ("Max"), 1.0);|yes
presets/Rows.cpp|if (e->hasTagName (juce::String ("Seg") << "ment")) return;|yes
bench/Curves.cpp|const auto tag = juce::Identifier (R"(Segment)");|yes
fuzz/Curves.cpp|const auto value = e->getDoubleAttribute (u8"curvature");|yes
engine/macros/Links.cpp|auto tag = PatchSchema::curveSegment().getTag();|no
engine/macros/Links.cpp|const auto text = juce::String ("Segments of the curve");|no
engine/macros/Links.cpp|const auto shown = "fx" + juce::String (index) + "Min";|no
engine/macros/Links.cpp|const char first = 'S';|no
tests/engine/Links.cpp|segment->setAttribute ("fxMin", 0.0);|no
ROWS

echo "$((rows - failures)) passed, $failures failed"
[ "$failures" = 0 ]
