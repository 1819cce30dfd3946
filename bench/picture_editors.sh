#!/bin/sh
# The live previews of the redact and photo editors on one core: one redact
# frame while an area is dragged over a 1600-px preview (cover and blur) and
# one photo preview pass at 900 px. Goal: under 16 ms per frame, so that
# drags stay at 60 frames a second.
#   bench/picture_editors.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-60}
cmake --build "$build" --target zk_picture_editors_bench >/dev/null
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); median of $rounds frames, pinned to one core"
taskset -c 0 "$build/tests/ui_picture_editors/zk_picture_editors_bench" "$rounds"
