#!/bin/sh
# Installs what is missing, builds everything and runs every test. Each test
# process runs on a virtual X display of its own (tests/CMakeLists.txt).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}

"$root/scripts/install-deps.sh"
PLEXA_BUILD_DIR="$build_dir" "$root/scripts/build.sh"

cd "$build_dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
