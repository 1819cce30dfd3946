#!/usr/bin/env bash
# The previews' FFmpeg grabs as we run them (process start, pipe reading,
# BMP decoding, peak binning) against the same FFmpeg command lines run
# alone with their output thrown away: the frame at 960 px in the middle
# of a 1080p H.264 clip, the strip of 12 thumbnails, and the waveform of a
# 10-minute sound. Prints the best wall time of each side and the ratio,
# and the least CPU time (user + system, children included) and its ratio;
# on a busy machine the CPU ratio is the steadier of the two.
# Goal: within 1.1x of the plain command.
#   bench/media.sh [BUILD_DIR]         (default: build/ in the repository)
#   CLIP_S=60 SOUND_S=600 RUNS=7 bench/media.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/media/zk_bench_media
if [[ ! -x $tool ]]; then
    cmake --build "$build" --target zk_bench_media >/dev/null
fi
clip_s=${CLIP_S:-60}
sound_s=${SOUND_S:-600}
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

echo "settings: clip ${clip_s} s 1920x1080 25 fps H.264 (GOP 50) + AAC; sound ${sound_s} s 44.1 kHz stereo AAC;" \
     "$runs runs a side, alternating; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
     "$(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset veryfast \
    -pix_fmt yuv420p -g 50 -y "$work/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=$sound_s" \
    -ac 2 -ar 44100 -c:a aac -y "$work/sound.m4a"

# One timed run: prints "WALL CPU" in seconds.
timed() {
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time"
}

compare() {
    local name=$1 ours=$2 plain=$3
    local ow="" oc="" pw="" pc="" w c
    for ((i = 0; i < runs; i++)); do
        read -r w c < <(timed bash -c "$plain")
        pw=$(awk -v a="$w" -v b="${pw:-$w}" 'BEGIN { print (a < b ? a : b) }')
        pc=$(awk -v a="$c" -v b="${pc:-$c}" 'BEGIN { print (a < b ? a : b) }')
        read -r w c < <(timed bash -c "$ours")
        ow=$(awk -v a="$w" -v b="${ow:-$w}" 'BEGIN { print (a < b ? a : b) }')
        oc=$(awk -v a="$c" -v b="${oc:-$c}" 'BEGIN { print (a < b ? a : b) }')
    done
    awk -v n="$name" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" 'BEGIN {
        printf "%s: wall ours %.3f s, plain %.3f s, ratio %.3f; cpu ours %.3f s, plain %.3f s, ratio %.3f\n",
               n, ow, pw, ow / pw, oc, pc, oc / pc }'
}

# Two views of each grab: whole processes timed by /usr/bin/time (our
# program's own start and library loading included), and both sides timed
# inside one process (only what a grab costs an editor that is running).
grab_case() {
    local name=$1 what=$2 file=$3 arg=${4:-0}
    local -a args
    mapfile -t args < <("$tool" args "$what" "$file" "$arg")
    echo "  $name plain: ffmpeg ${args[*]} > /dev/null"
    compare "$name, whole processes" "$(printf '%q ' "$tool" run "$what" "$file" "$arg")" \
        "$(printf '%q ' ffmpeg -nostdin "${args[@]}") > /dev/null"
    read -r o p oc pc < <("$tool" time "$what" "$file" "$arg" "$runs")
    awk -v n="$name" -v o="$o" -v p="$p" -v oc="$oc" -v pc="$pc" 'BEGIN {
        printf "%s, inside the editor: wall ours %.3f s, plain %.3f s, ratio %.3f; cpu ours %.3f s, plain %.3f s, ratio %.3f\n",
               n, o, p, o / p, oc, pc, oc / pc }'
}

grab_case "seek frame at 960 px (t = $((clip_s / 2)) s)" frame "$work/clip.mp4" "$((clip_s / 2))"
grab_case "12 thumbnails 54 px high, key frames" thumbs "$work/clip.mp4" "$clip_s"
grab_case "waveform of $sound_s s" wave "$work/sound.m4a" 0
