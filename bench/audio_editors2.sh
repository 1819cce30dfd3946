#!/usr/bin/env bash
# The sound editors' waveform and the visualizer's render.
# 1. The waveform of a one-hour sound (44.1 kHz stereo AAC) from the
#    preview's start until it shows, and the peak memory of that process
#    with its FFmpeg children. Goals: at most 5 s and 200 MB.
# 2. The visualizer's video of a 3-minute sound as our edit (probe, peaks
#    pass, the two bar pictures, the render, hidden work file, rename)
#    against the same FFmpeg render run alone over the same two pictures.
#    Prints the best wall time and the least CPU time (user + system,
#    children included) of each side and the ratios. Goal: within 1.05x.
#   bench/audio_editors2.sh [BUILD_DIR]     (default: build/ in the repository)
#   LONG_S=3600 SONG_S=180 RUNS=3 bench/audio_editors2.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/ui_audio_editors2/zk_bench_audio_editors2
av=$build/tests/av/zk_bench_av
for t in "$tool" "$av"; do
    [[ -x $t ]] || cmake --build "$build" --target "$(basename "$t")" >/dev/null
done
long_s=${LONG_S:-3600}
song_s=${SONG_S:-180}
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

echo "settings: long sound ${long_s} s, song ${song_s} s, both 44.1 kHz stereo AAC 128 kb/s; visualizer" \
     "landscape 1920x1080 30 fps libx264; $runs runs a side, alternating; $(nproc) cores," \
     "load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
for pair in "long:$long_s" "song:$song_s"; do
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=${pair#*:}" \
        -f lavfi -i "anoisesrc=a=0.1:duration=${pair#*:}" -filter_complex "[0][1]amerge=inputs=2" \
        -ac 2 -c:a aac -b:a 128k -y "$work/${pair%%:*}.m4a"
done

# The waveform: the best of the runs, and the largest peak memory.
best="" most=0
for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%M' -o "$work/mem" "$tool" wave "$work/long.m4a" >"$work/took"
    t=$(cat "$work/took")
    m=$(tail -1 "$work/mem")
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
    ((m > most)) && most=$m
done
# The same FFmpeg command alone, its samples thrown away: the floor of the
# waveform's time.
mapfile -t wave_args < <("$tool" wave-args "$work/long.m4a")
echo "  waveform plain: ffmpeg ${wave_args[*]} > /dev/null"
/usr/bin/time -f '%e' -o "$work/plain-time" ffmpeg -nostdin "${wave_args[@]}" >/dev/null
awk -v t="$best" -v m="$most" -v s="$long_s" -v p="$(tail -1 "$work/plain-time")" 'BEGIN {
    printf "waveform of %d s until it shows: %.2f s (goal 5 s, %s; its FFmpeg command alone %.2f s, ratio %.3f); peak memory %.1f MB (goal 200 MB, %s)\n",
           s, t, t <= 5 ? "met" : "missed", p, t / p, m / 1024, m / 1024 <= 200 ? "met" : "missed" }'

# One timed run in an emptied output folder: prints "WALL CPU" in seconds.
timed() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}

mkdir -p "$work/plain"
mapfile -t args < <("$tool" visualize-args "$work/plain" "$work/song.m4a")
echo "  visualizer plain: nice -n 10 ffmpeg ${args[*]}"
ow="" oc="" pw="" pc=""
for ((i = 0; i < runs; i++)); do
    rm -f -- "$work/plain/plain.mp4"
    read -r w c < <(timed nice -n 10 ffmpeg "${args[@]}")
    pw=$(awk -v a="$w" -v b="${pw:-$w}" 'BEGIN { print (a < b ? a : b) }')
    pc=$(awk -v a="$c" -v b="${pc:-$c}" 'BEGIN { print (a < b ? a : b) }')
    read -r w c < <(timed "$av" run "$work/out" '{"edit": "audio_visualize"}' "$work/song.m4a")
    ow=$(awk -v a="$w" -v b="${ow:-$w}" 'BEGIN { print (a < b ? a : b) }')
    oc=$(awk -v a="$c" -v b="${oc:-$c}" 'BEGIN { print (a < b ? a : b) }')
done
awk -v s="$song_s" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" 'BEGIN {
    printf "visualizer video of %d s: wall ours %.2f s, plain %.2f s, ratio %.3f; cpu ours %.2f s, plain %.2f s, ratio %.3f (goal 1.05)\n",
           s, ow, pw, ow / pw, oc, pc, oc / pc }'
