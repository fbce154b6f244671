#!/bin/sh
# Checks that every source file includes headers only from its own library
# layer or the ones below it:
#   platform < core < hosting, presets < builtins < engine < gui < app, builds
# vendrix stands apart and uses only platform. Prints each offending include
# and exits non-zero when there is one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

rank() {
    case "$1" in
        platform) echo 0 ;;
        core) echo 1 ;;
        hosting|presets) echo 2 ;;
        builtins) echo 3 ;;
        engine) echo 4 ;;
        gui) echo 5 ;;
        app|builds) echo 6 ;;
        *) echo "" ;;
    esac
}

status=0
for dir in platform core hosting presets builtins engine gui app builds vendrix; do
    [ -d "$dir" ] || continue
    files=$(find "$dir" -name '*.h' -o -name '*.cpp' -o -name '*.mm')
    for file in $files; do
        grep -o '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$file" | sed 's/.*"\(.*\)"/\1/' | while read -r header; do
            top=${header%%/*}
            [ "$top" = "$header" ] && continue   # a header beside the file
            own=$dir
            if [ "$own" = vendrix ]; then
                case "$top" in
                    vendrix|platform) ;;
                    *) echo "$file: includes $header (vendrix uses only platform)"; exit 1 ;;
                esac
                continue
            fi
            target=$(rank "$top")
            [ -n "$target" ] || continue          # not one of ours
            if [ "$top" != "$own" ] && [ "$target" -ge "$(rank "$own")" ]; then
                echo "$file: includes $header, from a layer not below $own"
                exit 1
            fi
        done || status=1
    done
done
exit $status
