#!/bin/sh
# Builds the DSP, reader and engine test programs with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own
# ($PLEXA_SANITIZE_BUILD_DIR, default ./build-sanitize), and runs each whole
# under a virtual X display. An out-of-bounds access, a use after free, a leak
# or undefined behaviour that they see fails the run.
#
#   scripts/sanitize.sh [test-program...]
#   scripts/sanitize.sh SoundFontTests
#
# The first build compiles JUCE and the libraries once more (some minutes);
# later ones only what changed. PLEXA_JOBS limits the parallel compile jobs.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_SANITIZE_BUILD_DIR:-"$root/build-sanitize"}
programs=${*:-"CoreTests BuiltinsTests EffectsTests SamplerTests SoundFontTests FuzzCorpusTests EngineTests"}

# Undefined behaviour inside the framework's own sources is recoverable, so
# the few findings listed in sanitize-undefined.supp can be passed over;
# halt_on_error still stops at any other. Our code stops at its first.
export PLEXA_FRAMEWORK_FLAGS="-fsanitize-recover=undefined"
# shellcheck disable=SC2086
"$root/scripts/sanitizer-build.sh" "$build_dir" \
    "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g" \
    "-fsanitize=address,undefined" $programs plexa_test_plugins

export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$root/scripts/sanitize-undefined.supp ${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize-leaks.supp ${LSAN_OPTIONS:-}"

cd "$build_dir"
status=0
for program in $programs; do
    echo "== $program"
    xvfb-run -a -s "-screen 0 1280x1024x24" "./out/$program" || status=1
done
exit $status
