#!/bin/sh
# An editor window from process start to the first shown frame with its
# picture (the test program's picture editor ends the process right after
# it), and its peak memory, for a 24 MP photo (6000 x 4000 JPEG). Runs on a
# private Xvfb; medians of 15 runs (hyperfine when installed). Goal: at most
# 600 ms and 150 MB.
#   bench/editor_start.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
program=$build/tests/ui_editor/zk_editor_test_program
[ -x "$program" ] || { echo "editor_start.sh: $program not found; build zk_editor_test_program" >&2; exit 1; }
. "$(dirname "$0")/window_session.sh"
export ZK_EDITOR_BENCH_EXIT=1
photo="$work/photo.jpg"
ffmpeg -v error -f lavfi -i testsrc2=size=6000x4000 -frames:v 1 -q:v 3 "$photo"

printf '%-32s %9s %7s %10s %7s\n' "" "ms" "goal" "peak KiB" "goal"
for renderer in opengl software; do
    export ZENTARUKO_RENDERER=$renderer
    t=$(median_ms "$program" crop "$photo")
    m=$(peak_kib "$program" crop "$photo")
    printf '%-32s %9.1f %7s %10s %7s\n' "edit crop, 24 MP, $renderer" "$t" \
        "$(awk -v a="$t" 'BEGIN { printf "%.2f", a / 600 }')" "$m" \
        "$(awk -v a="$m" 'BEGIN { printf "%.2f", a / (150 * 1024) }')"
done
