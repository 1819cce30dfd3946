#!/usr/bin/env bash
# Trim, crop, resize and join of a 1080p clip, each as our edit (probe,
# checks, job, hidden work file, rename) against the same FFmpeg command line
# run alone; then frames every second of a long clip against one
# `ffmpeg -vf fps=1` run. Prints the settings, the times and our/plain ratios.
#   bench/av.sh [BUILD_DIR]          (default: build/ in the repository)
#   CLIP_S=60 LONG_S=600 RUNS=2 bench/av.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/av/zk_bench_av
if [[ ! -x $tool ]]; then
    cmake --build "$build" --target zk_bench_av >/dev/null
fi
clip_s=${CLIP_S:-60}
long_s=${LONG_S:-600}
long_size=${LONG_SIZE:-1280x720}
runs=${RUNS:-2}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/out"

echo "settings: clip ${clip_s} s 1920x1080 25 fps H.264 + AAC stereo; long clip ${long_s} s ${long_size} 25 fps;" \
     "best of $runs; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -g 50 -y "$work/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=$long_size:r=25:d=$long_s" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 250 -y "$work/long.mp4"

# Best of $runs wall-clock seconds of a command, the output folder emptied first.
best() {
    local best_t=""
    for ((i = 0; i < runs; i++)); do
        rm -rf -- "$work/out" && mkdir "$work/out"
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [[ -z $best_t ]] || awk -v t="$t" -v b="$best_t" 'BEGIN { exit !(t < b) }'; then best_t=$t; fi
    done
    printf '%.3f' "$best_t"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The plain run: FFmpeg with exactly the arguments our job gives it, at the
# priority the tool runner gives its jobs (nice 10), so the ratio is the cost
# of probing and orchestration alone.
plain() {
    local json=$1
    shift
    local -a args
    mapfile -t args < <("$tool" args "$work/out/plain.mp4" "$json" "$@")
    echo "  plain: nice -n 10 ffmpeg ${args[*]}" >&2
    best nice -n 10 ffmpeg "${args[@]}"
}

run_case() {
    local name=$1 json=$2
    shift 2
    local p o
    p=$(plain "$json" "$@")
    o=$(best "$tool" run "$work/out" "$json" "$@")
    echo "$name: ours ${o} s, plain ${p} s, ratio $(ratio "$o" "$p")"
}

run_case trim '{"edit": "video_trim", "from": 10, "to": 40}' "$work/clip.mp4"
run_case crop '{"edit": "video_crop", "area": [320, 180, 1280, 720]}' "$work/clip.mp4"
run_case resize '{"edit": "video_resize", "height": 720}' "$work/clip.mp4"
run_case join '{"edit": "video_join"}' "$work/clip.mp4" "$work/clip.mp4"

# Our per-moment runs keep the normal priority, and so does this one.
frames_plain() {
    mkdir -p "$work/out/plain"
    ffmpeg -nostdin -hide_banner -loglevel error -i "$work/long.mp4" -vf fps=1 "$work/out/plain/long-%05d.png"
}
fp=$(best frames_plain)
fo=$(best "$tool" run "$work/out" '{"edit": "video_frames", "every": 1}' "$work/long.mp4")
echo "frames every 1 s of ${long_s} s: ours ${fo} s (one FFmpeg start per moment), one fps=1 run ${fp} s," \
     "ratio $(ratio "$fo" "$fp")"
