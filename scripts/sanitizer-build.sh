#!/bin/sh
# Configures a build folder of its own with a sanitizer's compile and link
# flags (benchmarks left out) and builds the given targets there. Used by the
# sanitizer scripts; PLEXA_JOBS limits the parallel compile jobs.
#
#   scripts/sanitizer-build.sh build-dir "compile flags" "link flags" target...
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
flags=$2
link=$3
shift 3

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" \
    -DCMAKE_SHARED_LINKER_FLAGS="$link" \
    -DCMAKE_MODULE_LINKER_FLAGS="$link" \
    -DPLEXA_FRAMEWORK_FLAGS="${PLEXA_FRAMEWORK_FLAGS:-}" \
    -DPLEXA_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel "${PLEXA_JOBS:-$(nproc)}" --target "$@"
