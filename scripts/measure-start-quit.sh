#!/bin/sh
# Measures what a person waits for with the standalone program (run after a
# build): from its start (exec) to its first window on the screen (mapped),
# to the first picture in it and to an editor that answers (its Layers menu
# opens on a click), and from OK in "Are you sure?" to the end of its
# process, on a virtual X display of its own, in temporary folders; with the
# machine's load beside the figures.
#
#   scripts/measure-start-quit.sh [number of starts, 5 by default]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${PLEXA_BUILD_DIR:-"$root/build"}

uptime
PLEXA_START_RUNS=${1:-5} "$root/scripts/run-on-own-display.sh" \
    "$build_dir/out/PlexaBenchmarks" --benchmark_filter=BM_StandaloneFirstWindowAndQuit 2>/dev/null
uptime
