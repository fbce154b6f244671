#!/bin/sh
# Installs what is missing, builds everything and runs every test.
# Tests that open windows run under a virtual X display.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}

"$root/scripts/install-deps.sh"
PLEXA_BUILD_DIR="$build_dir" "$root/scripts/build.sh"

cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 600
