#!/usr/bin/env bash
# Trim, crop, resize and join of a 1080p clip, each as our edit (probe,
# checks, job, hidden work file, rename) against the same FFmpeg command line
# run alone; then frames every second of a long clip against one
# `ffmpeg -vf fps=1` run. Prints the settings and, for each, the best wall
# time and the least CPU time (user + system, children included) of both
# sides with our/plain ratios: on a busy machine the CPU ratio is the steady
# measure of what probing and orchestration cost.
#   bench/av.sh [BUILD_DIR]          (default: build/ in the repository)
#   CLIP_S=60 LONG_S=600 LONG_SIZE=1280x720 RUNS=3 FRAME_RUNS=1 bench/av.sh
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
runs=${RUNS:-3}
frame_runs=${FRAME_RUNS:-1}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

echo "settings: clip ${clip_s} s 1920x1080 25 fps H.264 (GOP 50) + AAC stereo; long clip ${long_s} s" \
     "${long_size} 25 fps (GOP 250); $runs runs a side, alternating ($frame_runs for frames);" \
     "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -g 50 -y "$work/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=$long_size:r=25:d=$long_s" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 250 -y "$work/long.mp4"

# One timed run in an emptied output folder: prints "WALL CPU" in seconds.
timed() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

# Runs both sides `n` times in turn; keeps each side's least wall and CPU.
compare() {
    local name=$1 n=$2 ours=$3 plain=$4
    local ow="" oc="" pw="" pc="" w c
    for ((i = 0; i < n; i++)); do
        read -r w c < <(timed bash -c "$plain")
        pw=$(awk -v a="$w" -v b="${pw:-$w}" 'BEGIN { print (a < b ? a : b) }')
        pc=$(awk -v a="$c" -v b="${pc:-$c}" 'BEGIN { print (a < b ? a : b) }')
        read -r w c < <(timed bash -c "$ours")
        ow=$(awk -v a="$w" -v b="${ow:-$w}" 'BEGIN { print (a < b ? a : b) }')
        oc=$(awk -v a="$c" -v b="${oc:-$c}" 'BEGIN { print (a < b ? a : b) }')
    done
    awk -v n="$name" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" 'BEGIN {
        printf "%s: wall ours %.2f s, plain %.2f s, ratio %.3f; cpu ours %.2f s, plain %.2f s, ratio %.3f\n",
               n, ow, pw, ow / pw, oc, pc, oc / pc }'
}

# The plain side runs FFmpeg with exactly the arguments of our job, at the
# priority the tool runner gives jobs (nice 10).
edit_case() {
    local name=$1 json=$2
    shift 2
    local -a args
    mapfile -t args < <("$tool" args "$work/out/plain.mp4" "$json" "$@")
    echo "  $name plain: nice -n 10 ffmpeg ${args[*]}"
    compare "$name" "$runs" "$(printf '%q ' "$tool" run "$work/out" "$json" "$@")" \
        "$(printf '%q ' nice -n 10 ffmpeg "${args[@]}")"
}

edit_case trim '{"edit": "video_trim", "from": 10, "to": 40}' "$work/clip.mp4"
edit_case crop '{"edit": "video_crop", "area": [320, 180, 1280, 720]}' "$work/clip.mp4"
edit_case resize '{"edit": "video_resize", "height": 720}' "$work/clip.mp4"
edit_case join '{"edit": "video_join"}' "$work/clip.mp4" "$work/clip.mp4"

# Our one decoding pass runs at the jobs' priority (nice 10), the plain run at normal.
echo "  frames plain: ffmpeg -i long.mp4 -vf fps=1 out/long-%05d.png"
compare "frames every 1 s of $long_s s (our one select pass vs one fps=1 run)" "$frame_runs" \
    "$(printf '%q ' "$tool" run "$work/out" '{"edit": "video_frames", "every": 1}' "$work/long.mp4")" \
    "$(printf '%q ' ffmpeg -nostdin -hide_banner -loglevel error -i "$work/long.mp4" -vf fps=1 "$work/out/long-%05d.png")"
