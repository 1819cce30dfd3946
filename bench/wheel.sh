#!/bin/sh
# The wheel's per-frame cost on one core: sector meshes for three rings of
# 12 items from a cold cache, and one frame's draw list in both looks with a
# moving hover, through the recording painter (and the toolkit painter when
# its bench program is built). Goal: under 1 ms per frame.
#   bench/wheel.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-400}
for target in zk_wheel_bench zk_wheel_painter_bench; do
    cmake --build "$build" --target "$target" >/dev/null 2>&1 || true
done
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); median of $rounds frames, pinned to one core"
taskset -c 0 "$build/tests/ui_wheel/zk_wheel_bench" "$rounds"
if [ -x "$build/tests/wheel_painter/zk_wheel_painter_bench" ]; then
    taskset -c 0 "$build/tests/wheel_painter/zk_wheel_painter_bench" "$rounds"
fi
