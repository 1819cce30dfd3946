#!/bin/sh
# The annotate editor's frame while a mark is dragged over a 1600-pixel
# preview with 50 marks drawn (the move and the full redraw), on one core.
# Goal: under 16 ms per frame.
#   bench/annotate.sh [BUILD_FOLDER] [ROUNDS] [MARKS]
set -eu

build=${1:-build}
rounds=${2:-200}
marks=${3:-50}
cmake --build "$build" --target zk_annotate_bench >/dev/null 2>&1 || true
program=$build/tests/ui_marks_editors/zk_annotate_bench
if [ ! -x "$program" ]; then
    echo "annotate.sh: $program not found; build the target zk_annotate_bench first" >&2
    exit 1
fi
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds frames, pinned to one core"
taskset -c 0 "$program" "$rounds" "$marks"
