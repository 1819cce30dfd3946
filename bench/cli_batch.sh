#!/bin/sh
# Side by side in one run:
#  1. PHOTOS (200) photos of 1600x1200 to WebP: `zentaruko-cli convert *.jpg --to webp`
#     against ImageMagick's `mogrify -format webp` and `vips copy` run by
#     `xargs -P$(nproc)` (each peer skipped when it is not installed), every
#     peer at the settings ours writes with (lossy quality 90, method 2), with
#     the bytes each side wrote, and our speed-up from one worker to one per core;
#  2. start to exit of `zentaruko-cli version` and `zentaruko-cli ops
#     photo.png` against `qpdf --version`.
#   bench/cli_batch.sh [BUILD_FOLDER] [PHOTOS]
set -eu

build=${1:-build}
count=${2:-200}
cli=$(cd "$build/bin" && pwd)/zentaruko-cli
if [ ! -x "$cli" ]; then
    echo "cli_batch.sh: $cli not found; build the target zentaruko-cli first" >&2
    exit 1
fi
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" HOME="$work/home"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

# Photo-like pictures: a moving test pattern with film grain, so that no
# two compress alike.
mkdir -p "$work/src"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1600x1200:rate=25,noise=alls=14:allf=t+u" \
    -frames:v "$count" -q:v 3 "$work/src/photo%03d.jpg"

# Each run converts a fresh copy of the photos in its own folder.
fresh() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp "$work/src"/*.jpg "$work/run/"
}

timed() { # label command...
    label=$1
    shift
    fresh
    start=$(now)
    (cd "$work/run" && "$@") >/dev/null 2>&1 || { echo "$label failed" >&2; }
    t=$(elapsed "$start")
    made=$(ls "$work/run"/*.webp 2>/dev/null | wc -l)
    size=$(cat "$work/run"/*.webp 2>/dev/null | wc -c)
    printf '%-34s %8s s  (%s WebP, %s bytes)\n' "$label" "$t" "$made" "$size" >&2
    echo "$t"
}

echo "$count photos 1600x1200 to WebP, $cores cores; every side at lossy quality 90, method (vips: effort) 2" >&2
t_default=$(timed "zentaruko-cli (default workers)" "$cli" convert -q ./*.jpg --to webp)
t_one=$(timed "zentaruko-cli -j 1" "$cli" convert -q -j 1 ./*.jpg --to webp)
t_all=$(timed "zentaruko-cli -j $cores" "$cli" convert -q -j "$cores" ./*.jpg --to webp)
printf 'speed-up from 1 to %s workers: %s (goal: at least %s)\n' "$cores" "$(ratio "$t_one" "$t_all")" \
    "$(awk -v c="$cores" 'BEGIN { printf "%.1f", 0.8 * c }')"

mogrify_cmd=
for c in "magick mogrify" mogrify-im6.q16 mogrify; do
    if $c -version 2>/dev/null | grep -q "^Version: ImageMagick"; then
        mogrify_cmd=$c
        break
    fi
done
best=$t_default
[ "$(awk -v a="$t_all" -v b="$best" 'BEGIN { print (a < b) }')" = 1 ] && best=$t_all
if [ -n "$mogrify_cmd" ]; then
    t=$(timed "ImageMagick $mogrify_cmd" $mogrify_cmd -format webp -quality 90 -define webp:method=2 ./*.jpg)
    printf 'ImageMagick takes %s times as long (above 1: we are faster)\n' "$(ratio "$t" "$best")"
else
    echo "ImageMagick: not installed, skipped"
fi
if command -v vips >/dev/null 2>&1; then
    t=$(timed "vips copy, xargs -P$cores" sh -c \
        "ls ./*.jpg | xargs -P$cores -I{} sh -c 'vips copy \"\$1\" \"\${1%.jpg}.webp[Q=90,effort=2]\"' _ {}")
    printf 'vips takes %s times as long (above 1: we are faster)\n' "$(ratio "$t" "$best")"
else
    echo "vips: not installed, skipped"
fi

# Start to exit, each command run 40 times in turn, the median taken.
cp "$work/src/photo001.jpg" "$work/photo.jpg"
ffmpeg -v error -y -i "$work/photo.jpg" "$work/photo.png"
"$cli" tools >/dev/null  # the capability cache, as any later run finds it
median_ms() { # command...
    i=0
    : >"$work/times"
    while [ $i -lt 40 ]; do
        start=$(now)
        "$@" >/dev/null 2>&1
        awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }' >>"$work/times"
        i=$((i + 1))
    done
    sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
if command -v qpdf >/dev/null 2>&1; then
    q=$(median_ms qpdf --version)
    v=$(median_ms "$cli" version)
    o=$(median_ms "$cli" ops "$work/photo.png")
    printf 'qpdf --version              %7s ms\n' "$q"
    printf 'zentaruko-cli version       %7s ms  (%s x qpdf; goal at most 1.2)\n' "$v" "$(ratio "$v" "$q")"
    printf 'zentaruko-cli ops photo.png %7s ms  (%s x qpdf; goal at most 1.2)\n' "$o" "$(ratio "$o" "$q")"
else
    echo "qpdf: not installed, start-up comparison skipped"
fi
