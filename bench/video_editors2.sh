#!/usr/bin/env bash
# The redact video and join editors against their goals, in one run:
# - redact video of a 60 s 1080p clip with two blurred boxes, each with its
#   own stretch of time, as our edit against the same FFmpeg command line
#   run alone (goal 1.05x): best wall time and least CPU time of each side,
#   alternating;
# - the join editor's window from process start until its four 1080p
#   cards show their clips loaded with their first frames (goal 1.5 s;
#   median of 15 runs on a private Xvfb).
#   bench/video_editors2.sh [BUILD_DIR]      (default: build/ in the repository)
#   CLIP_S=60 RUNS=3 bench/video_editors2.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
bench=$build/tests/ui_video_editors/zk_video_editors2_bench
av=$build/tests/av/zk_bench_av
for t in "$bench" "$av"; do
    [[ -x $t ]] || { echo "video_editors2.sh: $t not found; build zk_video_editors2_bench and zk_bench_av" >&2; exit 1; }
done
clip_s=${CLIP_S:-60}
runs=${RUNS:-3}
. "$repo/bench/window_session.sh"

echo "settings: clip ${clip_s} s 1920x1080 25 fps H.264 (GOP 50) + AAC stereo; $runs redact runs a side," \
     "alternating; join of four 10 s 1080p clips; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
     "$(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
clip=$work/clip.mp4
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -g 50 -y "$clip"

# The plain side is FFmpeg with exactly our job's arguments, at the priority
# the tool runner gives jobs (nice 10). Prints "WALL CPU" of one run.
one_run() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
json='{"edit": "video_redact", "blur": true, "areas": [
  {"x": 100, "y": 100, "w": 400, "h": 300, "from": 0, "to": '"$clip_s"'},
  {"x": 1200, "y": 600, "w": 500, "h": 350, "from": 10, "to": 40}]}'
mapfile -t args < <("$av" args "$work/out/plain.mp4" "$json" "$clip")
echo "  redact plain: nice -n 10 ffmpeg ${args[*]}"
best() { sort -n | head -n 1; }
: >"$work/ours" && : >"$work/plain"
for ((i = 0; i < runs; i++)); do
    one_run nice -n 10 ffmpeg "${args[@]}" >>"$work/plain"
    one_run "$av" run "$work/out" "$json" "$clip" >>"$work/ours"
done
read -r ow < <(cut -d' ' -f1 "$work/ours" | best)
read -r oc < <(cut -d' ' -f2 "$work/ours" | best)
read -r pw < <(cut -d' ' -f1 "$work/plain" | best)
read -r pc < <(cut -d' ' -f2 "$work/plain" | best)
awk -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" 'BEGIN {
    printf "redact video, two blurred boxes: wall ours %.2f s, plain %.2f s, ratio %.3f; cpu ours %.2f s, plain %.2f s, ratio %.3f (goal 1.05)\n",
           ow, pw, ow / pw, oc, pc, oc / pc }'

clips=()
for n in 1 2 3 4; do
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=10" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -y "$work/part$n.mp4"
    clips+=("$work/part$n.mp4")
done
for renderer in opengl software; do
    export ZENTARUKO_RENDERER=$renderer
    t=$(median_ms "$bench" join "${clips[@]}")
    awk -v r="$renderer" -v t="$t" 'BEGIN {
        printf "join editor, four 1080p cards loaded (%s): %.0f ms (goal 1500, ratio %.2f)\n", r, t, t / 1500 }'
done
