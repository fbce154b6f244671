#!/bin/sh
# Measures how the layers scale over cores (run after a build of
# PlexaBenchmarks, on a quiet machine): 8 layers of 50 us paced at 5.33 ms
# on 1, 2, 4 and 8 cores (each core count's three runs in one process: each
# run's speed-up against the 1-core run of the same number, the 99th
# percentiles and the medians of the three), the bounce on 2 and 4 cores
# against its ceiling (and, beside it, the same shape of work with no engine
# against its own: what the machine allows), and the knobs' automation with
# points against without (one case after the other, and the two taking
# turns in one process); the machine's load before and after.
#
#   scripts/measure-render-scaling.sh [paced|bounce|knobs ...]
#
# Without arguments all three. PLEXA_BENCH_CPUS limits the CPUs (a taskset
# list, e.g. 6,7: the core counts beyond them are left out). With
# PLEXA_PACED_TRACE set, the paced cases also print the per-thread timeline
# of their median block and of the block at their 99th percentile.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}
bench="$build_dir/out/PlexaBenchmarks"
cpus=${PLEXA_BENCH_CPUS:-}
parts=${*:-paced bounce knobs}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() {
    if [ -n "$cpus" ]; then
        taskset -c "$cpus" "$bench" "$@"
    else
        "$bench" "$@"
    fi
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

for part in $parts; do
    case $part in
    paced)
        # The runs of each core count interleaved with the others', so each
        # run's speed-up compares runs made close together.
        run --benchmark_filter='^bmPacedFixedWorkLayersRt/8/' --benchmark_repetitions=3 \
            --benchmark_enable_random_interleaving=true --benchmark_format=json >"$out/paced.json"
        python3 - "$out/paced.json" <<'EOF'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    # The core count asked for; the CPUs given may be fewer.
    cores = int(b["name"].split("/")[2])
    runs.setdefault(cores, []).append((b["median_us"], b["p99_us"], int(b["cores"])))
one = runs.get(1, [])
print("paced 8 x 50 us at 5.33 ms (median block us, speed-up against the 1-core run of the same number, p99 us)")
for cores in sorted(runs):
    cells = []
    for i, (median, p99, _) in enumerate(runs[cores]):
        speedup = one[i][0] / median if i < len(one) else float("nan")
        cells.append("run %d: %.0f (%.2fx) p99 %.0f" % (i + 1, median, speedup, p99))
    medians = [r[0] for r in runs[cores]]
    overall = statistics.median(r[0] for r in one) / statistics.median(medians) if one else float("nan")
    print("  %d cores (%d given): %s | median of three %.0f us, %.2fx"
          % (cores, runs[cores][0][2], "; ".join(cells), statistics.median(medians), overall))
EOF
        ;;
    bounce)
        run --benchmark_filter='^bmOfflineBounce/|^bmBareForkJoin/' --benchmark_format=json >"$out/bounce.json"
        python3 - "$out/bounce.json" <<'EOF'
import json, sys
print("bounce, 8 Sine Wave Synth layers, and bmBareForkJoin, 8 layers of the same sines with no engine (medians of three rounds; each round's ceiling and the fraction of it reached)")
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    rounds = ", ".join("%.2fx at %.2f" % (b["ceiling_speedup_%d" % r], b["of_ceiling_%d" % r])
                       for r in range(1, 4) if "ceiling_speedup_%d" % r in b)
    print("  %s: %d cores, speed-up %.2fx, ceiling %.2fx, %.2f of the ceiling (rounds: %s); whole layers %.2fx, %.2f of it"
          % (b["name"].split("/iterations")[0], int(b["cores"]), b["speedup"], b["ceiling_speedup"], b["of_ceiling"], rounds,
             b["whole_layers_ceiling"], b["of_whole_layers_ceiling"]))
EOF
        ;;
    knobs)
        run --benchmark_filter='^bmKnobAutomation/' --benchmark_repetitions=3 --benchmark_format=json >"$out/knobs.json"
        python3 - "$out/knobs.json" <<'EOF'
import json, sys
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = b["real_time"]
plain, automated, pieces = medians.get("bmKnobAutomation/0"), medians.get("bmKnobAutomation/1"), medians.get("bmKnobAutomation/4")
print("knob automation, 8 knobs x 16 links, one case after the other (medians of three): without points %.1f us, with two points %.1f us, %.2fx"
      % (plain, automated, automated / plain))
if pieces:
    print("  the same points rendered in two pieces: %.1f us, %.2fx" % (pieces, pieces / plain))
EOF
        # The same two cases taking turns in one process (40 rounds of a
        # burst of each a run), so both see the same machine: the figure a
        # shared machine's swings in speed move least. A build without that
        # benchmark leaves it out.
        if ! "$bench" --benchmark_list_tests --benchmark_filter='^bmKnobAutomationInterleaved' 2>/dev/null | grep -q .; then
            continue
        fi
        run --benchmark_filter='^bmKnobAutomationInterleaved' --benchmark_repetitions=3 --benchmark_format=json >"$out/knobs-interleaved.json"
        python3 - "$out/knobs-interleaved.json" <<'EOF'
import json, statistics, sys
benchmarks = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
# Arg 0: the points as the builds hand them; 1: in two pieces (a build
# without the argument has only the pieces).
for arg, title in (("", "with two points"), ("/0", "with two points"), ("/1", "with two points in two pieces")):
    runs = [b for b in benchmarks if b["run_name"].split("/iterations")[0] == "bmKnobAutomationInterleaved" + arg]
    if not runs:
        continue
    cells = "; ".join("%.1f / %.1f us, %.2fx" % (r["without_us"], r["with_us"], r["ratio"]) for r in runs)
    print("knob automation, the two cases taking turns (each run the median of 40 rounds; median of three runs): without points %.1f us, %s %.1f us, %.2fx (runs: %s)"
          % (statistics.median(r["without_us"] for r in runs), title, statistics.median(r["with_us"] for r in runs),
             statistics.median(r["ratio"] for r in runs), cells))
EOF
        ;;
    *)
        echo "unknown part: $part" >&2
        exit 2
        ;;
    esac
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
