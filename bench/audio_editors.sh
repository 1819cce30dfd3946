#!/usr/bin/env bash
# The audio editors' slow reads against their goals: the normalize editor's
# loudness measurement of a 10 min file against FFmpeg's loudnorm first pass
# on the same file (goal: at most 1.0x), and an editor from start to its
# waveform of a 1 h file (goal: at most 5 s and 200 MB peak memory). Prints
# the settings, the best wall time of each side over RUNS runs and the ratios.
#   bench/audio_editors.sh [BUILD_DIR]       (default: build/ in the repository)
#   RUNS=3 bench/audio_editors.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/ui_audio_editors/zk_audio_editors_bench
[[ -x $tool ]] || { echo "audio_editors.sh: $tool not found; build zk_audio_editors_bench" >&2; exit 1; }
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
echo "settings: 10 min and 1 h of stereo 44.1 kHz MP3 (sine + noise, 128 kb/s); $runs runs a side;" \
     "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
make_sound() {
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
        -i "sine=frequency=440:duration=$1[l];anoisesrc=a=0.1:duration=$1[r];[l][r]amerge=inputs=2" \
        -ar 44100 -c:a libmp3lame -b:a 128k -y "$2"
}
make_sound 600 "$work/ten.mp3"
make_sound 3600 "$work/hour.mp3"

# The best of `runs` wall times of a command, in seconds; its peak memory in KiB.
best() {
    local b=""
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
        read -r w m <"$work/time"
        b=$(awk -v a="$w" -v c="${b:-$w}" 'BEGIN { print (a < c ? a : c) }')
        peak=$m
    done
    echo "$b $peak"
}

read -r ours _ < <(best "$tool" measure "$work/ten.mp3")
read -r plain _ < <(best ffmpeg -nostdin -hide_banner -nostats -i "$work/ten.mp3" -vn \
    -af loudnorm=I=-16:LRA=11:TP=-1.5:print_format=json -f null -)
printf '%-44s %8s %8s %8s\n' "" "ours s" "peer s" "ratio"
printf '%-44s %8.2f %8.2f %8.2f   (goal <= 1.00)\n' "loudness of 10 min vs loudnorm first pass" "$ours" "$plain" \
    "$(awk -v a="$ours" -v b="$plain" 'BEGIN { print a / b }')"

# The waveform's floor: FFmpeg decoding the same samples alone.
read -r t m < <(best "$tool" waveform "$work/hour.mp3")
read -r decode _ < <(best ffmpeg -nostdin -v error -i "$work/hour.mp3" -vn -ac 2 -ar 8000 -flush_packets 0 -f f32le -)
printf '%-44s %8.2f %8.2f %8.2f   (vs the decode alone)\n' "start to waveform of 1 h" "$t" "$decode" \
    "$(awk -v a="$t" -v b="$decode" 'BEGIN { print a / b }')"
printf '%-44s %8.2f %8s %8.2f   (goal <= 1.00 of 5 s)\n' "start to waveform of 1 h" "$t" "" \
    "$(awk -v a="$t" 'BEGIN { print a / 5 }')"
printf '%-44s %8d %8s %8.2f   (goal <= 1.00 of 200 MB)\n' "peak memory, KiB" "$m" "" \
    "$(awk -v a="$m" 'BEGIN { print a / (200 * 1024) }')"
