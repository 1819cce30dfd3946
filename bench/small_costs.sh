#!/bin/sh
# Where a user paid for more than the work, every row in one run, each
# against its peer at comparable settings (each script prints its own):
#   1. a small PNG to GIF (the quantizer's worker threads must sleep, not
#      spin, once their work is done), ours against `vips copy` and against
#      ours with the threads left spinning (OMP_WAIT_POLICY=ACTIVE);
#   2. a batch of 12 MP photos to WebP, PNG and JPEG against vips in a loop;
#   3. fast trim against its FFmpeg line;
#   4. the tool server's first answers against a `version` start;
#   5. the idle resident's wake-ups;
#   6. the setup's payload decode and its silent install;
#   7. WebP at equal size against vips.
# Time and peak-memory ratios are ours / peer (below 1: we are quicker or
# smaller).
#   [COUNT=200] [RUNS=5] bench/small_costs.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
here=$(dirname "$0")
cli=$build/bin/zentaruko-cli
cmake --build "$build" --target zentaruko-cli zentaruko ZentarukoSetup zk_picture_bench zk_bench_setup_payload >/dev/null
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "cpu-seconds peak-KiB" of a command, the least CPU over RUNS runs.
measure() {
    best_cpu= best_mem=
    for _ in $(seq "$runs"); do
        rm -f "$work/out.gif" "$work/in (1).gif" "$work/in.gif"
        /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
        read -r u s m <"$work/time"
        c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
        if [ -z "$best_cpu" ] || awk -v a="$c" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$c; fi
        if [ -z "$best_mem" ] || [ "$m" -gt "$best_mem" ]; then best_mem=$m; fi
    done
    echo "$best_cpu $best_mem"
}
ratio() { awk -v o="$1" -v p="$2" 'BEGIN { if (o > 0 && p > 0) printf "%.2f", o / p; else printf "-" }'; }

echo "== 1. 640x480 PNG to GIF, least CPU of $runs runs (goal: no spin after the work; about vips' CPU)"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x480,noise=alls=20:allf=t" -frames:v 1 "$work/in.png"
set -- $(measure "$cli" convert "$work/in.png" --to gif)
ours_cpu=$1 ours_mem=$2
set -- $(measure env OMP_WAIT_POLICY=ACTIVE "$cli" convert "$work/in.png" --to gif)
spin_cpu=$1
set -- $(measure vips copy "$work/in.png" "$work/out.gif")
vips_cpu=$1 vips_mem=$2
echo "ours $ours_cpu CPU-s, $((ours_mem / 1024)) MiB; spinning threads $spin_cpu CPU-s; vips $vips_cpu CPU-s, $((vips_mem / 1024)) MiB"
echo "ours / vips: CPU $(ratio "$ours_cpu" "$vips_cpu"), memory $(ratio "$ours_mem" "$vips_mem"); spinning / ours: CPU $(ratio "$spin_cpu" "$ours_cpu")"

echo; echo "== 2. photo batch (goal 1.2 on time and CPU)"
COUNT=${COUNT:-200} "$here/picture_batch.sh" "$build"
echo; echo "== 3. fast trim (goal 1.1 on CPU and wall)"
"$here/fast_trim.sh" "$build"
echo; echo "== 4. tool server start (goals: initialize 2x, tools/list 3x)"
"$here/mcp_start.sh" "$build"
echo; echo "== 5. idle resident (goal: the sensor once a minute, nothing else)"
"$here/resident_idle.sh" "$build" 60
echo; echo "== 6. setup payload (goal 1.0 s on 8 cores) and install (goal 2 s)"
"$here/setup_payload.sh" "$build"
"$here/setup_install.sh" "$build"
echo; echo "== 7. WebP at equal size"
SIZES=${SIZES:-6} RUNS=${PICTURE_RUNS:-1} "$here/pictures.sh" "$build"
