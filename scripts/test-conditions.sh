#!/bin/sh
# Runs the whole CTest of a build under the conditions a test must pass on
# any machine, one after the other, and prints each one's result, time and
# the machine's load before and after:
#
#   alone        as CI runs it: ctest --parallel <jobs>
#   two-cores    pinned to two CPUs (taskset -c 0,1), --parallel 2
#   four-cores   pinned to four CPUs (taskset -c 0-3)
#   quota-v1     in a control group (version 1) with a CPU quota of two cores,
#                at --parallel 8 as CI starts its tests on a machine sized so
#   quota-v2     the same in a version 2 group, where the cpu controller is
#                one of version 2's
#   stress       beside stress-ng --cpu 8
#   shuffled     each test program in one process, its tests in a random
#                order, twice (--gtest_shuffle --gtest_repeat=2)
#
#   scripts/test-conditions.sh [--clean-clone] [build-dir] [condition...]
#
# With --clean-clone the commit checked out is cloned into a fresh folder
# under build-clean-clone/ (beside the tree, so that a compiler cache whose
# base folder holds the tree finds what the tree's own build compiled) and
# built there first (PLEXA_BUILD_JOBS jobs), as CI does. The quota
# conditions need the rights to make control groups (root); a condition this
# machine cannot give is reported as such, not run. PLEXA_TEST_JOBS (default
# 3) caps the tests run at once outside the quota conditions, which run 8 as
# CI does: the quota, not the count, is what they test. The stress condition
# needs stress-ng (Debian's package of that name).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${PLEXA_TEST_JOBS:-3}
clean_clone=0

if [ "${1:-}" = "--clean-clone" ]; then
    clean_clone=1
    shift
fi

build_dir=${1:-"$root/build"}
[ $# -gt 0 ] && shift
conditions=${*:-"alone two-cores four-cores quota-v1 quota-v2 stress shuffled"}

if [ "$clean_clone" = 1 ]; then
    mkdir -p "$root/build-clean-clone"
    clone=$(mktemp -d "$root/build-clean-clone/clone.XXXXXX")
    git clone --quiet "$root" "$clone/plexa"
    git -C "$clone/plexa" checkout --quiet "$(git -C "$root" rev-parse HEAD)"
    build_dir="$clone/plexa/build"
    echo "== clean clone of $(git -C "$root" rev-parse --short HEAD) in $clone/plexa"
    start=$(date +%s)
    PLEXA_BUILD_DIR="$build_dir" PLEXA_BUILD_JOBS="${PLEXA_BUILD_JOBS:-3}" "$clone/plexa/scripts/build.sh" >"$clone/build.log" 2>&1 \
        || { echo "build failed: $clone/build.log"; exit 1; }
    echo "built in $(($(date +%s) - start)) s"
fi

[ -f "$build_dir/CTestTestfile.cmake" ] || { echo "no CTest build in $build_dir"; exit 1; }
logs=$(mktemp -d "${TMPDIR:-/tmp}/plexa-conditions.XXXXXX")
summary="$logs/summary"
: >"$summary"

load() { cut -d ' ' -f 1-3 /proc/loadavg; }

# The CPUs this process may use, in the kernel's list form, and the first n.
first_cpus()
{
    python3 -c "import os,sys; c=sorted(os.sched_getaffinity(0)); print(','.join(map(str, c[:int(sys.argv[1])])) if len(c) >= int(sys.argv[1]) else '')" "$1"
}

# report <condition> <status> <seconds> <load before> <log> [detail]
report()
{
    line=$(printf '%-12s %-8s %5s s  load %s -> %s  %s' "$1" "$2" "$3" "$4" "$(load)" "${6:-}")
    echo "$line" | tee -a "$summary"
    [ "$2" = "passed" ] || [ "$2" = "skipped" ] || echo "             log: $5" | tee -a "$summary"
}

# run_ctest <condition> <parallel> [command prefix...]: the whole CTest.
run_ctest()
{
    name=$1
    parallel=$2
    shift 2
    log="$logs/$name.log"
    before=$(load)
    start=$(date +%s)
    status=passed
    (cd "$build_dir" && "$@" ctest --output-on-failure --parallel "$parallel" --timeout 900) >"$log" 2>&1 || status=failed
    detail=$(grep -E "tests passed|tests failed" "$log" | tail -1 || true)
    report "$name" "$status" "$(($(date +%s) - start))" "$before" "$log" "$detail"
}

# Runs the CTest in a control group of a 2-core quota: the group's folder and
# the files that set it and take a process.
run_in_quota()
{
    name=$1 group=$2 setting=$3 value=$4 members=$5
    if ! mkdir "$group" 2>/dev/null; then
        report "$name" skipped 0 "$(load)" - "cannot make $group"
        return
    fi
    if ! echo "$value" >"$group/$setting" 2>/dev/null; then
        rmdir "$group"
        report "$name" skipped 0 "$(load)" - "cannot set $setting in $group"
        return
    fi
    # A shell in the group runs the tests; they and all they start stay in
    # it. The tests that read the process's quota are told what it is.
    export PLEXA_TEST_CPU_QUOTA_CORES=2
    run_ctest "$name" 8 sh -c "echo \$\$ >'$group/$members' && exec \"\$@\"" quota
    unset PLEXA_TEST_CPU_QUOTA_CORES
    rmdir "$group" 2>/dev/null || true
}

# The gtest programs the CTest runs, one each, as "program|window manager"
# (the one a program runs under, if any).
test_programs()
{
    (cd "$build_dir" && ctest --show-only=json-v1) | python3 -c '
import json, sys
seen = {}
for test in json.load(sys.stdin).get("tests", []):
    manager = ""
    for p in test.get("properties", []):
        if p.get("name") == "ENVIRONMENT":
            for setting in p.get("value", []):
                if setting.startswith("PLEXA_WINDOW_MANAGER="):
                    manager = setting.split("=", 1)[1]
    for word in test.get("command", []):
        if word.endswith("Tests") and word not in seen:
            seen[word] = manager
print("\n".join(program + "|" + manager for program, manager in seen.items()))'
}

for condition in $conditions; do
    case "$condition" in
        alone)
            run_ctest alone "$jobs" ;;
        two-cores)
            cpus=$(first_cpus 2)
            if [ -n "$cpus" ]; then run_ctest two-cores 2 taskset -c "$cpus"; else report two-cores skipped 0 "$(load)" - "fewer than 2 CPUs"; fi ;;
        four-cores)
            cpus=$(first_cpus 4)
            p=$((jobs < 4 ? jobs : 4))
            if [ -n "$cpus" ]; then run_ctest four-cores "$p" taskset -c "$cpus"; else report four-cores skipped 0 "$(load)" - "fewer than 4 CPUs"; fi ;;
        quota-v1)
            v1=""
            for folder in /sys/fs/cgroup/cpu /sys/fs/cgroup/cpu,cpuacct /sys/fs/cgroup/cpuacct,cpu; do
                if [ -f "$folder/cpu.cfs_quota_us" ]; then v1=$folder; break; fi
            done
            if [ -z "$v1" ]; then
                report quota-v1 skipped 0 "$(load)" - "no version 1 cpu controller mounted"
            else
                # The period is the kernel's default, 100 ms.
                run_in_quota quota-v1 "$v1/plexa-test-conditions-$$" cpu.cfs_quota_us 200000 tasks
            fi ;;
        quota-v2)
            v2=""
            for folder in /sys/fs/cgroup /sys/fs/cgroup/unified; do
                if [ -f "$folder/cgroup.controllers" ] && grep -qw cpu "$folder/cgroup.controllers"; then v2=$folder; break; fi
            done
            if [ -z "$v2" ]; then
                report quota-v2 skipped 0 "$(load)" - "the cpu controller is not one of version 2's here (bound to version 1)"
            else
                grep -qw cpu "$v2/cgroup.subtree_control" 2>/dev/null || echo +cpu >"$v2/cgroup.subtree_control" 2>/dev/null || true
                run_in_quota quota-v2 "$v2/plexa-test-conditions-$$" cpu.max "200000 100000" cgroup.procs
            fi ;;
        stress)
            if ! command -v stress-ng >/dev/null 2>&1; then
                report stress skipped 0 "$(load)" - "stress-ng is not installed (apt-get install stress-ng)"
            else
                stress-ng --cpu 8 --quiet &
                stress=$!
                run_ctest stress "$jobs"
                kill "$stress" 2>/dev/null || true
                wait "$stress" 2>/dev/null || true
            fi ;;
        shuffled)
            before=$(load)
            start=$(date +%s)
            test_programs | xargs -P "$jobs" -I '{}' sh -c '
                program=${2%%|*}
                log="$1/shuffled-$(basename "$program").log"
                PLEXA_WINDOW_MANAGER=${2#*|} sh "$3/scripts/run-on-own-display.sh" "$program" --gtest_shuffle --gtest_repeat=2 >"$log" 2>&1 \
                    && echo "passed $(basename "$program")" || echo "FAILED $(basename "$program") (seed $(grep -o "with a seed of [0-9]*" "$log" | head -1 | cut -d " " -f 5))"
            ' sh "$logs" '{}' "$root" >"$logs/shuffled.results"
            passed=$(grep -c "^passed" "$logs/shuffled.results" || true)
            failed=$(grep "^FAILED" "$logs/shuffled.results" | cut -d ' ' -f 2- | tr '\n' ' ' || true)
            status=passed
            [ -z "$failed" ] || status=failed
            report shuffled "$status" "$(($(date +%s) - start))" "$before" "$logs/shuffled.results" "$passed programs passed ${failed:+; failed: $failed}" ;;
        *)
            echo "unknown condition: $condition" >&2
            exit 2 ;;
    esac
done

echo
echo "== summary (logs in $logs)"
cat "$summary"
! grep -qE "^[a-z0-9-]+ +failed" "$summary"
