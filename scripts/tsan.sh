#!/bin/sh
# Builds the suites that run other threads against a playing patch with
# ThreadSanitizer, in a build folder of their own (build-tsan/, or
# $PLEXA_TSAN_BUILD_DIR), and runs them. Any data race fails the run.
# PLEXA_JOBS sets the build's parallel jobs (default: every core).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_TSAN_BUILD_DIR:-"$root/build-tsan"}
jobs=${PLEXA_JOBS:-$(nproc)}
suites="EngineThreadTests"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEXA_SANITIZE=thread \
    -DPLEXA_BUILD_BENCHMARKS=OFF
# shellcheck disable=SC2086
cmake --build "$build_dir" --parallel "$jobs" --target $suites

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4"

for suite in $suites; do
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build_dir/out/$suite"
done
