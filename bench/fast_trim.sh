#!/usr/bin/env bash
# Fast (copied) trim as a user runs it, `zentaruko-cli video trim --fast`
# (program start, checks, the containers' own index read for the input's
# length and the result's key-frame note, hidden work file, rename), against
# the same FFmpeg command line run alone, on an MP4 and an MKV clip and on
# a short phone-size clip where starts weigh most. Runs alternate; prints
# the settings and, per clip, the best wall time, the least CPU time (user
# + system, children included) and the largest peak memory of each side,
# with our/plain ratios. Goal: at most 1.1x on CPU and wall.
#   bench/fast_trim.sh [BUILD_DIR]     (default: build/ in the repository)
#   CLIP_S=60 RUNS=7 bench/fast_trim.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
cli=$build/bin/zentaruko-cli
if [[ ! -x $cli ]]; then
    cmake --build "$build" --target zentaruko-cli >/dev/null
fi
clip_s=${CLIP_S:-60}
runs=${RUNS:-7}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export HOME=$work/home XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"

echo "settings: ${clip_s} s 1920x1080 25 fps H.264 (GOP 50) + AAC stereo as MP4 and MKV, 10 s .. 40 s kept (or to a second before the end);" \
     "4 s 1280x720 MP4 (GOP 30), 1 s .. 3 s kept; $runs runs a side, alternating; $(nproc) cores," \
     "load $(cut -d' ' -f1-3 /proc/loadavg); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$clip_s" \
    -f lavfi -i "sine=frequency=440:duration=$clip_s" -ac 2 -c:a aac -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -g 50 -y "$work/clip.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/clip.mp4" -c copy -y "$work/clip.mkv"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=s=1280x720:r=30:d=4" \
    -f lavfi -i "sine=frequency=440:duration=4" -ac 2 -c:a aac -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -g 30 -y "$work/short.mp4"
# The capability cache is written once, before the timed runs.
"$cli" tools >/dev/null 2>&1 || true

# One timed run: prints "WALL CPU PEAK_KB". The child's own resource use to
# the microsecond (its children included), since a short clip's whole run is
# about ten of /usr/bin/time's hundredths.
timed() {
    python3 -c '
import os, subprocess, sys, time
with open(sys.argv[1], "w") as err:
    start = time.perf_counter()
    child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    _, status, use = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
child.returncode = 0  # reaped by wait4 above
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit(1)
print(f"{wall:.4f} {use.ru_utime + use.ru_stime:.4f} {use.ru_maxrss}")' "$work/err" "$@" ||
        { echo "failed: $* $(cat "$work/err")" >&2; exit 1; }
}
min() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }
max() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a > b ? a : b) }'; }

compare() {
    local name=$1 input=$2 from=$3 to=$4
    local ext=${input##*.} ow="" oc="" om="" pw="" pc="" pm="" w c m
    for ((i = 0; i < runs; i++)); do
        read -r w c m < <(timed ffmpeg -nostdin -hide_banner -loglevel error -ss "$from" -to "$to" -i "$input" \
            -map 0:v:0 -map '0:a?' -c copy -avoid_negative_ts make_zero -y "$work/plain.$ext")
        pw=$(min "$w" "$pw"); pc=$(min "$c" "$pc"); pm=$(max "$m" "$pm")
        read -r w c m < <(timed "$cli" video trim --fast --from "$from" --to "$to" "$input")
        ow=$(min "$w" "$ow"); oc=$(min "$c" "$oc"); om=$(max "$m" "$om")
        rm -f -- "${input%.*} (trimmed)"*
    done
    awk -v n="$name" -v ow="$ow" -v pw="$pw" -v oc="$oc" -v pc="$pc" -v om="$om" -v pm="$pm" 'BEGIN {
        printf "%s: wall ours %.4f s, plain %.4f s, ratio %.2f; cpu ours %.4f s, plain %.4f s, ratio %.2f;" \
               " peak memory ours %d KB, plain %d KB, ratio %.2f (goal: cpu and wall <= 1.1)\n",
               n, ow, pw, ow / pw, oc, pc, oc / pc, om, pm, om / pm }'
}

end=$((clip_s < 40 ? clip_s - 1 : 40))
compare "fast trim MP4" "$work/clip.mp4" 10 "$end"
compare "fast trim MKV" "$work/clip.mkv" 10 "$end"
compare "fast trim short MP4" "$work/short.mp4" 1 3
