#!/bin/sh
# Configures and builds Plexa into ./build (or $PLEXA_BUILD_DIR).
# Extra arguments are passed to the build tool (e.g. a target name);
# PLEXA_BUILD_JOBS limits the jobs (default: one per CPU).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "${PLEXA_BUILD_JOBS:-$(nproc)}" "$@"
