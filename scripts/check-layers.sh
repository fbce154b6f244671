#!/bin/sh
# Checks that every source file includes headers only from its own library
# layer or the ones below it:
#   platform < core < hosting, presets < builtins < engine < gui < app, builds
# vendrix stands apart and uses only platform. Prints each offending include
# and exits non-zero when there is one. One awk reads every file: a process
# per include took minutes on a busy machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

dirs=""
for dir in platform core hosting presets builtins engine gui app builds vendrix; do
    [ -d "$dir" ] && dirs="$dirs $dir"
done

# shellcheck disable=SC2086
find $dirs \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) -print0 | xargs -0 awk '
function rank(layer)
{
    if (layer == "platform") return 0
    if (layer == "core") return 1
    if (layer == "hosting" || layer == "presets") return 2
    if (layer == "builtins") return 3
    if (layer == "engine") return 4
    if (layer == "gui") return 5
    if (layer == "app" || layer == "builds") return 6
    return -1
}

/^[ \t]*#[ \t]*include[ \t]*"[^"]*"/ {
    header = $0
    sub(/^[^"]*"/, "", header)
    sub(/".*$/, "", header)
    slash = index(header, "/")
    if (slash == 0)
        next                                # a header beside the file
    top = substr(header, 1, slash - 1)
    own = FILENAME
    sub(/\/.*$/, "", own)

    if (own == "vendrix")
    {
        if (top != "vendrix" && top != "platform")
        {
            print FILENAME ": includes " header " (vendrix uses only platform)"
            bad = 1
        }
        next
    }

    target = rank(top)
    if (target < 0)
        next                                # not one of ours
    if (top != own && target >= rank(own))
    {
        print FILENAME ": includes " header ", from a layer not below " own
        bad = 1
    }
}

END { exit bad }
'
