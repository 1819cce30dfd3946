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
command -v Xvfb >/dev/null 2>&1 || { echo "desktop_start.sh: Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
export DISPLAY=":$(head -n 1 "$work/display")"
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" ZK_GALLERY_FRAMES=1
mkdir -p "$HOME"

median_ms() { # command...
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N -w 3 -r 15 --export-json "$work/h.json" "$*" >/dev/null 2>&1
        python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$work/h.json"
    else
        "$@" >/dev/null 2>&1  # warm-up: fonts and drivers in the page cache
        : >"$work/times"
        n=0
        while [ $n -lt 15 ]; do
            a=$(date +%s%N)
            "$@" >/dev/null 2>&1
            b=$(date +%s%N)
            echo $(((b - a) / 1000)) >>"$work/times"
            n=$((n + 1))
        done
        sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] / 1000 }'
    fi
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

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
