#!/bin/sh
# Builds one test program with ThreadSanitizer, in a build folder of its own
# ($PLEXA_TSAN_BUILD_DIR, default ./build-tsan), and runs it under a virtual X
# display. A data race or a lock-order problem that TSan sees fails the run.
#
#   scripts/test-thread-sanitizer.sh [test-program [gtest-filter]]
#   scripts/test-thread-sanitizer.sh EngineTests 'HostThreadCalls.*'
#
# The first build compiles JUCE and the libraries once more (some minutes);
# later ones only what changed. PLEXA_JOBS limits the parallel compile jobs.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_TSAN_BUILD_DIR:-"$root/build-tsan"}
program=${1:-EngineTests}
filter=${2:-*}

"$root/scripts/sanitizer-build.sh" "$build_dir" "-fsanitize=thread -g" "-fsanitize=thread" "$program" plexa_test_plugins

cd "$build_dir"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/thread-sanitizer.supp ${TSAN_OPTIONS:-}" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "./out/$program" --gtest_filter="$filter"
