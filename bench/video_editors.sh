#!/usr/bin/env bash
# The video editors against their goals and peers, in one run on one 1080p
# clip (60 s, 25 fps, GOP 50, H.264 + AAC):
# - the trim editor's window from process start to its first drawn video
#   frame, and that process's peak memory (goals 1 s and 200 MB; medians
#   of 15 runs on a private Xvfb);
# - a seek on the trim preview until the new frame is there, one decode in
#   flight (goal 200 ms: median and largest of 20 seeks across the clip),
#   and FFmpeg's own grab of the same frames run alone;
# - the exact trim of the whole clip as our edit against the same FFmpeg
#   command line run alone (goal 1.05x), and the fast trim against that
#   `ffmpeg -c copy` line (goal 1.1x): best wall time and least CPU time of
#   each side, alternating.
#   bench/video_editors.sh [BUILD_DIR]      (default: build/ in the repository)
#   CLIP_S=60 RUNS=3 bench/video_editors.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
bench=$build/tests/ui_video_editors/zk_video_editors_bench
av=$build/tests/av/zk_bench_av
for t in "$bench" "$av"; do
    [[ -x $t ]] || { echo "video_editors.sh: $t not found; build zk_video_editors_bench and zk_bench_av" >&2; exit 1; }
done
clip_s=${CLIP_S:-60}
runs=${RUNS:-3}
. "$repo/bench/window_session.sh"

echo "settings: clip ${clip_s} s 1920x1080 25 fps H.264 (GOP 50) + AAC stereo; $runs trim runs a side," \
     "alternating; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
clip=$work/clip.mp4
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -g 50 -y "$clip"

for renderer in opengl software; do
    export ZENTARUKO_RENDERER=$renderer
    t=$(median_ms "$bench" edit trim_video "$clip")
    m=$(peak_kib "$bench" edit trim_video "$clip")
    awk -v r="$renderer" -v t="$t" -v m="$m" 'BEGIN {
        printf "trim editor, first frame (%s): %.0f ms (goal 1000, ratio %.2f); peak %d KiB (goal 200 MB, ratio %.2f)\n",
               r, t, t / 1000, m, m / (200 * 1024) }'
done
read -r median largest plain < <("$bench" seek "$clip" 20)
awk -v a="$median" -v b="$largest" -v p="$plain" 'BEGIN {
    printf "seek to the shown frame: median %.0f ms, largest %.0f ms (goal 200, ratio %.2f); FFmpeg grab alone %.0f ms, ratio %.2f\n",
           a, b, a / 200, p, a / p }'

timed() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
compare() {
    local name=$1 goal=$2 ours=$3 plain=$4
    local ow="" oc="" pw="" pc="" w c
    for ((i = 0; i < runs; i++)); do
        read -r w c < <(timed bash -c "$plain")
        pw=$(awk -v a="$w" -v b="${pw:-$w}" 'BEGIN { print (a < b ? a : b) }')
        pc=$(awk -v a="$c" -v b="${pc:-$c}" 'BEGIN { print (a < b ? a : b) }')
        read -r w c < <(timed bash -c "$ours")
        ow=$(awk -v a="$w" -v b="${ow:-$w}" 'BEGIN { print (a < b ? a : b) }')
        oc=$(awk -v a="$c" -v b="${oc:-$c}" 'BEGIN { print (a < b ? a : b) }')
    done
    awk -v n="$name" -v g="$goal" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" 'BEGIN {
        printf "%s: wall ours %.2f s, plain %.2f s, ratio %.3f; cpu ours %.2f s, plain %.2f s, ratio %.3f (goal %s)\n",
               n, ow, pw, ow / pw, oc, pc, oc / pc, g }'
}
# The plain side is FFmpeg with exactly our job's arguments, at the
# priority the tool runner gives jobs (nice 10).
trim_case() {
    local name=$1 goal=$2 json=$3
    local -a args
    mapfile -t args < <("$av" args "$work/out/plain.mp4" "$json" "$clip")
    echo "  $name plain: nice -n 10 ffmpeg ${args[*]}"
    compare "$name" "$goal" "$(printf '%q ' "$av" run "$work/out" "$json" "$clip")" \
        "$(printf '%q ' nice -n 10 ffmpeg "${args[@]}")"
}
trim_case "exact trim" 1.05 "{\"edit\": \"video_trim\", \"from\": 0, \"to\": $clip_s}"
trim_case "fast trim" 1.1 "{\"edit\": \"video_trim\", \"from\": 0, \"to\": $clip_s, \"exact\": false}"
