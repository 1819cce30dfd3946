#!/usr/bin/env bash
# Each audio edit's apply (probe, passes, job, hidden work file, rename, and
# for normalize the check of the written peak) against its FFmpeg line run
# alone on the same file: bitrate, fade, channels, bleep and trim against
# the exact arguments of our job; normalize against FFmpeg's own two-pass
# recipe (the normaliser's measuring pass, then the pass with its values);
# the visualizer's video (peaks read, bars drawn, video made) against the
# FFmpeg line that makes the video of those bars, on a shorter sound.
# Goal: each at most 1.1x. Prints the settings, and per edit the best wall
# time and peak memory of both sides over RUNS runs with their ratios, and
# the median of the runs' paired ratios.
#   bench/audio_apply.sh [BUILD_DIR]       (default: build/ in the repository)
#   LEN_S=600 VIS_LEN_S=30 RUNS=3 bench/audio_apply.sh
#   ONLY="fade visualizer" RUNS=5 bench/audio_apply.sh     (some edits only)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/av/zk_bench_av
[[ -x $tool ]] || cmake --build "$build" --target zk_bench_av >/dev/null
len_s=${LEN_S:-600}
vis_len_s=${VIS_LEN_S:-30}
runs=${RUNS:-3}
only=${ONLY:-}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
echo "settings: ${len_s} s (the visualizer ${vis_len_s} s) of stereo 44.1 kHz MP3 (sine + noise at -12 dB, 128 kb/s);" \
     "$runs runs a side, alternating; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg);" \
     "$(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "sine=frequency=440:duration=$len_s[l];anoisesrc=a=0.1:duration=$len_s[r];[l][r]amerge=inputs=2,volume=-12dB" \
    -ar 44100 -c:a libmp3lame -b:a 128k -y "$work/song.mp3"
mkdir "$work/short"
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/song.mp3" -t "$vis_len_s" -c copy -y "$work/short/song.mp3"

wanted() { [[ -z $only || " $only " == *" $1 "* ]]; }

# One run in an emptied output folder: "WALL PEAK_KIB".
timed() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %M' -o "$work/time" bash -c "$1" >/dev/null 2>&1
    cat "$work/time"
}

# On a shared machine the best times drift with the load: the ratio of
# each run to the FFmpeg run just before it is kept too, and their median
# printed beside the ratio of the best times.
compare() {
    local name=$1 ours=$2 plain=$3
    local ow="" om=0 pw="" pm=0 w m last pairs=""
    for ((i = 0; i < runs; i++)); do
        read -r w m < <(timed "$plain")
        last=$w
        pw=$(awk -v a="$w" -v b="${pw:-$w}" 'BEGIN { print (a < b ? a : b) }'); ((m > pm)) && pm=$m
        read -r w m < <(timed "$ours")
        pairs+="$(awk -v a="$w" -v b="$last" 'BEGIN { print a / b }')"$'\n'
        ow=$(awk -v a="$w" -v b="${ow:-$w}" 'BEGIN { print (a < b ? a : b) }'); ((m > om)) && om=$m
    done
    local median
    median=$(printf '%s' "$pairs" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
    awk -v n="$name" -v ow="$ow" -v pw="$pw" -v om="$om" -v pm="$pm" -v md="$median" 'BEGIN {
        printf "%-10s wall ours %6.2f s, ffmpeg %6.2f s, ratio %.3f (median of run pairs %.3f); peak memory ours %6d KiB, ffmpeg %6d KiB, ratio %.2f\n",
               n, ow, pw, ow / pw, md, om, pm, om / pm }'
}

# The plain side runs FFmpeg with exactly the arguments of our job, at the
# priority the tool runner gives jobs (nice 10).
edit_case() {
    local name=$1 json=$2 song=${3:-$work/song.mp3} ext=${4:-mp3}
    wanted "$name" || return 0
    local -a args
    mapfile -t args < <("$tool" args "$work/out/plain.$ext" "$json" "$song")
    echo "  $name ffmpeg: ${args[*]}"
    compare "$name" "$(printf '%q ' "$tool" run "$work/out" "$json" "$song")" \
        "$(printf '%q ' nice -n 10 ffmpeg "${args[@]}")"
}

edit_case bitrate '{"edit": "audio_bitrate", "kbps": 96}'
edit_case fade '{"edit": "audio_fade", "fade_in": 3, "fade_out": 5}'
edit_case channels '{"edit": "audio_channels", "mono": true}'
edit_case bleep '{"edit": "audio_bleep", "at": [[10, 12], [100, 101.5], [300, 302]]}'
edit_case trim "{\"edit\": \"audio_trim\", \"from\": 10, \"to\": $((len_s - 10))}"
edit_case visualizer '{"edit": "audio_visualize"}' "$work/short/song.mp3" mp4
wanted normalize || exit 0

# FFmpeg's two-pass recipe with the same targets, encoder and rate.
pass1="ffmpeg -nostdin -hide_banner -nostats -i $(printf '%q' "$work/song.mp3") -vn -af loudnorm=I=-16:LRA=11:TP=-1.5:print_format=json -f null - 2>&1 | tail -12"
pass2='v=$('"$pass1"'); g() { echo "$v" | sed -n "s/.*\"$1\" : \"\([^\"]*\)\".*/\1/p"; };'
pass2+=' nice -n 10 ffmpeg -nostdin -v error -i '"$(printf '%q' "$work/song.mp3")"
pass2+=' -af "loudnorm=I=-16:LRA=11:TP=-1.5:measured_I=$(g input_i):measured_LRA=$(g input_lra):measured_TP=$(g input_tp):measured_thresh=$(g input_thresh):offset=$(g target_offset)"'
pass2+=' -ar 44100 -c:a libmp3lame -q:a 2 -y '"$(printf '%q' "$work/out/plain.mp3")"
echo "  normalize ffmpeg: loudnorm print_format=json pass, then loudnorm with its measured values"
compare normalize "$(printf '%q ' "$tool" run "$work/out" '{"edit": "audio_normalize"}' "$work/song.mp3")" "$pass2"
