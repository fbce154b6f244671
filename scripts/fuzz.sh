#!/bin/sh
# Builds the libFuzzer harnesses of fuzz/ with clang and AddressSanitizer (and
# UndefinedBehaviorSanitizer) in build-fuzz/, then runs each for the given
# number of seconds, one after the other:
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
#
# SECONDS defaults to 60; the harnesses default to all of them (outsideXml,
# patchState, contentPackage, outsideName, fxpFile, pluginState, lv2State, vst3Preset,
# pluginSubset, pluginList, settingsFile, sfzFile, sf2File, sampleMap,
# midiBankFile, midiFile, builtinState, layerPreset, graphFile, patchFile,
# turtleDifferential). turtleDifferential is no libFuzzer harness: it holds
# the program's reading of Turtle against Debian's serd (serdi) on the same
# bytes, every disagreement a failure (scripts/turtle-differential.py), over
# the LV2 states of the corpus, what earlier runs of lv2State found and the
# manifests and data of /usr/lib/lv2.
# A run also stops after PLEXA_FUZZ_RUNS inputs (default 1,000,000);
# PLEXA_FUZZ_PARALLEL harnesses run at a time (default 1; the machine may be
# shared). Inputs are at most 1 MB and each must be read within 2 s under the
# sanitizers (about 1 s of the normal build: a reader may take 1 s per
# megabyte), so a slower input is reported as a hang; PLEXA_FUZZ_TIMEOUT sets
# other seconds (a machine under heavy load stretches the wall-clock time of
# an input several times over its CPU time). Each run starts from
# fuzz/corpus/<reader>/ plus what earlier runs found (build-fuzz/corpus/), and
# stops at the first crash, hang or sanitizer report, leaving the input in
# build-fuzz/artifacts/<harness>/ and a copy in fuzz/corpus/<reader>/
# ("found-" and libFuzzer's name): every finding is kept in the corpus, so
# the replay test reads it on every run (and fails until it is mended; rename
# it then for what it was).
# Prints the inputs each harness ran. PLEXA_FUZZ_BUILD_DIR puts the build
# elsewhere (two runs at once need a build folder each). Needs
# scripts/install-fuzz-deps.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
harnesses=${*:-"outsideXml patchState contentPackage outsideName fxpFile pluginState lv2State vst3Preset pluginSubset pluginList settingsFile sfzFile sf2File sampleMap midiBankFile midiFile builtinState layerPreset graphFile patchFile turtleDifferential"}
build=${PLEXA_FUZZ_BUILD_DIR:-"$root/build-fuzz"}
jobs=${PLEXA_FUZZ_JOBS:-3}
runs=${PLEXA_FUZZ_RUNS:-1000000}
parallel=${PLEXA_FUZZ_PARALLEL:-1}
timeout=${PLEXA_FUZZ_TIMEOUT:-2}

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
        pluginState) echo plugin-state ;;
        lv2State) echo lv2-state ;;
        vst3Preset) echo vst3-preset ;;
        pluginSubset) echo plugin-subset ;;
        pluginList) echo plugin-list ;;
        settingsFile) echo settings-file ;;
        midiFile) echo midi-file ;;
        builtinState) echo builtin-state ;;
        midiBankFile) echo midi-bank-file ;;
        layerPreset) echo layer-preset ;;
        graphFile) echo graph-file ;;
        patchFile) echo patch-file ;;
        turtleDifferential) echo lv2-state ;;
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
for h in $harnesses; do
    case "$h" in
        turtleDifferential) targets="$targets TurtleReading" ;;
        *) targets="$targets Fuzz_$h" ;;
    esac
done
# shellcheck disable=SC2086
nice cmake --build "$build" --parallel "$jobs" --target $targets

# One harness's run; its line of the summary goes to build/fuzz-<harness>.result.
run_harness() {
    h=$1
    name=$(folder_of "$h")
    corpus="$build/corpus/$name"
    artifacts="$build/artifacts/$h"
    # The last run's findings are in the corpus already.
    rm -rf "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$root/fuzz/corpus/$name"
    log="$build/fuzz-$h.log"

    started=$(date +%s)

    if [ "$h" = turtleDifferential ]; then
        echo "== $h"
        if python3 "$root/scripts/turtle-differential.py" "$build/out/TurtleReading" "$root/fuzz/corpus/$name" "$corpus" /usr/lib/lv2 >"$log" 2>&1; then
            result="ok"
        else
            result="FAILED (see $log)"
        fi
        echo "$h: $(tail -n 1 "$log") in $(($(date +%s) - started)) s, $result" >"$build/fuzz-$h.result"
        return
    fi

    echo "== $h for $seconds s or $runs inputs, each within $timeout s"
    # Freeing memory back to the system, and recycling a large quarantine of
    # freed memory, stalled single small inputs for over a second on a busy
    # machine: the sanitizer keeps what it frees and recycles less at a time.
    if ASAN_OPTIONS=detect_leaks=0:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=32 "$build/out/Fuzz_$h" -max_total_time="$seconds" -runs="$runs" -timeout="$timeout" -rss_limit_mb=4096 \
        -max_len=1048576 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
        result="ok"
    else
        result="FAILED (see $log and $artifacts)"
    fi

    # Every finding joins the corpus the replay test reads.
    for found in "$artifacts"/*; do
        [ -f "$found" ] || continue
        cp "$found" "$root/fuzz/corpus/$name/found-$(basename "$found")"
        result="$result; kept $(basename "$found") in fuzz/corpus/$name"
    done

    done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    seed=$(sed -n 's/^INFO: Seed: *//p' "$log" | head -n 1)
    took=$(($(date +%s) - started))
    echo "$h: ${done_runs:-?} inputs in $took s (seed ${seed:-?}), $result" >"$build/fuzz-$h.result"
}

running=0
for h in $harnesses; do
    rm -f "$build/fuzz-$h.result"
    run_harness "$h" &
    running=$((running + 1))

    if [ "$running" -ge "$parallel" ]; then
        wait
        running=0
    fi
done
wait

status=0
for h in $harnesses; do
    line=$(cat "$build/fuzz-$h.result" 2>/dev/null || echo "$h: no result")
    echo "$line"
    case "$line" in *", ok") ;; *) status=1 ;; esac
done
exit $status
