#!/bin/sh
# A desktop window from process start to its first shown frame (the process
# ends right after it), and its peak memory: the kit's gallery window on
# OpenGL and on the second renderer, in English and in Japanese, against a
# bare SDL + toolkit window (bench/desktop_floor.cpp, the floor). Runs on a
# private Xvfb; medians of 15 runs (hyperfine when installed). Goal: within
# 1.5 x the floor's time and 40 MB of its memory in English.
#   bench/desktop_start.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
gallery=$build/tests/ui_kit/kit_gallery
floor=$build/tests/ui_kit/zk_bench_desktop_floor
for p in "$gallery" "$floor"; do
    [ -x "$p" ] || { echo "desktop_start.sh: $p not found; build kit_gallery and zk_bench_desktop_floor" >&2; exit 1; }
done
. "$(dirname "$0")/window_session.sh"
export ZK_GALLERY_FRAMES=1

t_floor=$(median_ms "$floor")
m_floor=$(peak_kib "$floor")
printf '%-30s %9s %7s %10s %9s\n' "" "ms" "ratio" "peak KiB" "+MB"
printf '%-30s %9.1f %7s %10s %9s\n' "floor (bare SDL + toolkit)" "$t_floor" "1.00" "$m_floor" "0"
for renderer in opengl software; do
    for lang in en ja; do
        export ZENTARUKO_RENDERER=$renderer
        t=$(median_ms "$gallery" "$lang")
        m=$(peak_kib "$gallery" "$lang")
        printf '%-30s %9.1f %7s %10s %9s\n' "gallery, $renderer, $lang" "$t" \
            "$(awk -v a="$t" -v b="$t_floor" 'BEGIN { printf "%.2f", a / b }')" "$m" \
            "$(awk -v a="$m" -v b="$m_floor" 'BEGIN { printf "%.1f", (a - b) / 1024 }')"
    done
done
