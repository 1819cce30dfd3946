#!/bin/sh
# A batch of phone-size photos (12 megapixels, JPEG) converted to WebP, PNG
# and JPEG by `zentaruko-cli convert` (every file in one call, its own
# workers), against `vips copy` run over the same files in a loop (one file
# at a time, vips on its own threads). Prints wall and CPU seconds and peak
# memory of each, ours / vips (below 1: we are quicker or smaller), the
# bytes written and the goal (1.2). Settings: ours at its defaults for each
# format; vips PNG at deflate level 1 with adaptive filters, JPEG at Q 90
# 4:2:0, WebP at the quality whose first file comes nearest ours in bytes
# (equal size), effort 2.
#   [COUNT=200] bench/picture_batch.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
cli=$build/bin/zentaruko-cli
if [ ! -x "$cli" ]; then
    echo "picture_batch.sh: $cli not found; build zentaruko-cli first" >&2
    exit 1
fi
if ! command -v vips >/dev/null 2>&1; then
    echo "picture_batch.sh: vips is not installed (libvips-tools)" >&2
    exit 1
fi
count=${COUNT:-200}
. "$(dirname "$0")/nearest_q.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=4000x3000:rate=$count:duration=1,noise=alls=10:allf=u" \
    -threads 1 -q:v 3 "$work/in/p%03d.jpg"

measure() { # command...: "wall cpu peak-KiB"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "0 0 0"; return; }
    awk '{ print $1, $2 + $3, $4 }' "$work/time"
}
ratio() { awk -v o="$1" -v p="$2" 'BEGIN { if (o > 0 && p > 0) printf "%.2f", o / p; else printf "-" }'; }
total() { cat "$1"/* 2>/dev/null | wc -c | tr -d ' '; }

# vips's WebP quality for about ours's size, from the first photo.
first=$work/in/p001.jpg
mkdir -p "$work/probe"
cp "$first" "$work/probe/"
"$cli" convert "$work/probe/p001.jpg" --to webp >/dev/null 2>&1
target=$(wc -c <"$work/probe/p001.webp")
vips_webp_at() { vips copy "$1" "$2[Q=$3,effort=2]"; }
q_webp=$(nearest_q "$target" "$work/probe/v.webp" vips_webp_at "$first" "$work/probe/v.webp")

echo "$count photos 4000x3000; load $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
echo "settings: ours defaults; vips png [compression=1,filter=all], jpg [Q=90,subsample-mode=on], webp [Q=$q_webp,effort=2] (equal size: ours $target bytes on the first photo)"
printf '%-6s %8s %8s %6s %8s %8s %6s %9s %9s %6s %12s %12s %5s\n' to "ours s" "vips s" time "ours cpu" "vips cpu" cpu \
    "ours MiB" "vips MiB" memory "ours bytes" "vips bytes" goal
for to in webp png jpg; do
    case $to in
        webp) opts="[Q=$q_webp,effort=2]" ;;
        png) opts="[compression=1,filter=all]" ;;
        jpg) opts="[Q=90,subsample-mode=on]" ;;
    esac
    # Ours writes beside its inputs: a fresh copy of them each time.
    rm -rf "$work/ours" "$work/vips"
    mkdir -p "$work/ours" "$work/vips"
    if [ "$to" = jpg ]; then
        # A JPEG to JPEG is no conversion: both start from PNG copies.
        for f in "$work"/in/*.jpg; do vips copy "$f" "$work/ours/$(basename "$f" .jpg).png[compression=1]"; done
        src_ext=png
    else
        cp "$work"/in/*.jpg "$work/ours/"
        src_ext=jpg
    fi
    mkdir -p "$work/src"
    rm -f "$work"/src/*
    cp "$work"/ours/*."$src_ext" "$work/src/"
    set -- $(measure sh -c 'exec "$0" convert "$1"/*."$2" --to "$3"' "$cli" "$work/ours" "$src_ext" "$to")
    o_wall=$1 o_cpu=$2 o_mem=$3
    set -- $(measure sh -c 'for f in "$0"/*."$1"; do vips copy "$f" "$2/$(basename "$f" ."$1").$3$4" || exit 1; done' \
        "$work/src" "$src_ext" "$work/vips" "$to" "$opts")
    v_wall=$1 v_cpu=$2 v_mem=$3
    rm -f "$work"/ours/*."$src_ext"
    printf '%-6s %8.2f %8.2f %6s %8.2f %8.2f %6s %9.0f %9.0f %6s %12s %12s %5s\n' "$to" "$o_wall" "$v_wall" \
        "$(ratio "$o_wall" "$v_wall")" "$o_cpu" "$v_cpu" "$(ratio "$o_cpu" "$v_cpu")" \
        "$(awk -v k="$o_mem" 'BEGIN { print k / 1024 }')" "$(awk -v k="$v_mem" 'BEGIN { print k / 1024 }')" \
        "$(ratio "$o_mem" "$v_mem")" "$(total "$work/ours")" "$(total "$work/vips")" 1.2
done
