#!/bin/sh
# Builds the libFuzzer harnesses of fuzz/ with clang and AddressSanitizer (and
# UndefinedBehaviorSanitizer) in build-fuzz/, then runs each for the given
# number of seconds, one after the other:
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS defaults to 60; the harnesses default to all of them (outsideXml,
# patchState, contentPackage, outsideName, fxpFile, sfzFile, sf2File,
# sampleMap). A run
# also stops after PLEXA_FUZZ_RUNS inputs (default 1,000,000). Inputs are at
# most 1 MB and each must be read within 2 s under the sanitizers (about 1 s
# of the normal build: a reader may take 1 s per megabyte), so a slower input
# is reported as a hang. Each
# run starts from fuzz/corpus/<reader>/ plus what earlier runs found
# (build-fuzz/corpus/), and stops at the first crash, hang or sanitizer
# report, leaving the input in build-fuzz/artifacts/<harness>/: copy it into
# fuzz/corpus/<reader>/ once mended, so the replay test reads it on every run.
# Prints the inputs each harness ran. PLEXA_FUZZ_BUILD_DIR puts the build
# elsewhere (two runs at once need a build folder each). Needs
# scripts/install-fuzz-deps.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
harnesses=${*:-"outsideXml patchState contentPackage outsideName fxpFile sfzFile sf2File sampleMap"}
build=${PLEXA_FUZZ_BUILD_DIR:-"$root/build-fuzz"}
jobs=${PLEXA_FUZZ_JOBS:-3}
runs=${PLEXA_FUZZ_RUNS:-1000000}

# The corpus folder of each harness.
folder_of() {
    case "$1" in
        outsideXml) echo outside-xml ;;
        patchState) echo patch-state ;;
        contentPackage) echo content-package ;;
        outsideName) echo outside-name ;;
        fxpFile) echo fxp-file ;;
        sfzFile) echo sfz-file ;;
        sf2File) echo sf2-file ;;
        sampleMap) echo sample-map ;;
        *) echo "unknown harness $1" >&2; exit 2 ;;
    esac
}

flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPLEXA_BUILD_FUZZERS=ON -DPLEXA_BUILD_TESTS=OFF -DPLEXA_BUILD_BENCHMARKS=OFF >/dev/null

targets=""
for h in $harnesses; do targets="$targets Fuzz_$h"; done
# shellcheck disable=SC2086
nice cmake --build "$build" --parallel "$jobs" --target $targets

summary=""
status=0
for h in $harnesses; do
    name=$(folder_of "$h")
    corpus="$build/corpus/$name"
    artifacts="$build/artifacts/$h"
    mkdir -p "$corpus" "$artifacts"
    log="$build/fuzz-$h.log"

    echo "== $h for $seconds s or $runs inputs"
    started=$(date +%s)
    # Freeing memory back to the system, and recycling a large quarantine of
    # freed memory, stalled single small inputs for over a second on a busy
    # machine: the sanitizer keeps what it frees and recycles less at a time.
    if ASAN_OPTIONS=detect_leaks=0:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=32 "$build/out/Fuzz_$h" -max_total_time="$seconds" -runs="$runs" -timeout=2 -rss_limit_mb=4096 \
        -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
        result="ok"
    else
        result="FAILED (see $log and $artifacts)"
        status=1
    fi

    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    took=$(($(date +%s) - started))
    summary="$summary$h: ${done_runs:-?} inputs in $took s, $result
"
done

printf '%s' "$summary"
exit $status
