#!/bin/sh
# Installs what is missing, builds Plexa and starts the standalone program.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}

"$root/scripts/install-deps.sh"
PLEXA_BUILD_DIR="$build_dir" "$root/scripts/build.sh" --target Plexa
exec "$build_dir/out/Plexa" "$@"
