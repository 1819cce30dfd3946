#!/bin/sh
# Times the built-in picture conversion against ImageMagick's convert and
# libvips' "vips copy" (each skipped when it is not installed) and prints
# how many times longer each peer takes (above 1: we are faster); first,
# how long reading the photo's size from its header takes next to a decode;
# last, the conversions to PNG, TIFF, WebP and AVIF at 6, 24 and 96
# megapixels against vips: time, peak memory and PSNR.
#   [SIZES="6 24 96"] [RUNS=3] bench/pictures.sh [BUILD_FOLDER] [PHOTO.jpg]
# Without a photo, a 24-megapixel noisy test picture is made with ffmpeg.
set -eu

build=${1:-build}
ours=$build/tests/codec/zk_picture_bench
if [ ! -x "$ours" ]; then
    echo "pictures.sh: $ours not found; build the target zk_picture_bench first" >&2
    exit 1
fi
photo_arg=${2:-}
. "$(dirname "$0")/peers.sh"

mogrify_cmd=
case $magick_cmd in
    magick) mogrify_cmd="magick mogrify" ;;
    convert-im6.q16) mogrify_cmd=mogrify-im6.q16 ;;
    convert) mogrify_cmd=mogrify ;;
esac

now() { date +%s.%N; }
seconds() { # command...
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo 0; return; }
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
ratio() { # peer ours
    awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0) printf "%.2f", p / o; else printf "-" }'
}

# Inspect's size read from the photo's header, against decoding all of it.
"$ours" --size "$photo"

# Sources for the second half: our own PNG and WebP of the photo.
"$ours" "$photo" "$work/src.png"
"$ours" "$photo" "$work/src.webp"

printf '%-14s %9s %12s %7s %12s %7s\n' step ours imagemagick ratio vips ratio
for step in "jpg:png" "jpg:webp" "png:jpg" "webp:jpg"; do
    from=${step%%:*}
    to=${step##*:}
    if [ "$from" = jpg ]; then src=$photo; else src=$work/src.$from; fi
    t_ours=$(seconds "$ours" "$src" "$work/ours.$to")
    t_im=- r_im=-
    if [ -n "$magick_cmd" ]; then
        t_im=$(seconds "$magick_cmd" "$src" "$work/im.$to")
        r_im=$(ratio "$t_im" "$t_ours")
        t_im=$(printf '%.2f' "$t_im")
    fi
    t_vips=- r_vips=-
    if [ -n "$vips_cmd" ]; then
        t_vips=$(seconds "$vips_cmd" copy "$src" "$work/vips.$to")
        r_vips=$(ratio "$t_vips" "$t_ours")
        t_vips=$(printf '%.2f' "$t_vips")
    fi
    printf '%-14s %9.2f %12s %7s %12s %7s\n' "$from -> $to" "$t_ours" "$t_im" "$r_im" "$t_vips" "$r_vips"
done

# A batch of 200 smaller photos to PNG.
mkdir -p "$work/batch" "$work/out-ours" "$work/out-im" "$work/out-vips"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1600x1200:rate=200:duration=1,noise=alls=12:allf=u" \
    -q:v 2 "$work/batch/p%03d.jpg"
t_ours=$(seconds "$ours" --batch png "$work/out-ours" "$work"/batch/*.jpg)
t_im=- r_im=-
if [ -n "$mogrify_cmd" ]; then
    # shellcheck disable=SC2086 # "magick mogrify" is two words
    t_im=$(seconds $mogrify_cmd -path "$work/out-im" -format png "$work"/batch/*.jpg)
    r_im=$(ratio "$t_im" "$t_ours")
    t_im=$(printf '%.2f' "$t_im")
fi
t_vips=- r_vips=-
if [ -n "$vips_cmd" ]; then
    t_vips=$(seconds sh -c 'for f in "$0"/batch/*.jpg; do vips copy "$f" "$0/out-vips/$(basename "$f" .jpg).png" || exit 1; done' "$work")
    r_vips=$(ratio "$t_vips" "$t_ours")
    t_vips=$(printf '%.2f' "$t_vips")
fi
printf '%-14s %9.2f %12s %7s %12s %7s\n' "200 jpg -> png" "$t_ours" "$t_im" "$r_im" "$t_vips" "$r_vips"

# JPEG size at the same quality (90, 4:2:0) from the same PNG: ours against ImageMagick's
# (above 1: theirs is larger).
if [ -n "$magick_cmd" ]; then
    "$ours" "$work/src.png" "$work/size-ours.jpg"
    "$magick_cmd" "$work/src.png" -quality 90 -sampling-factor 4:2:0 "$work/size-im.jpg"
    s_ours=$(wc -c <"$work/size-ours.jpg")
    s_im=$(wc -c <"$work/size-im.jpg")
    printf '%-14s %9s %12s %7s\n' "jpg bytes q90" "$s_ours" "$s_im" "$(ratio "$s_im" "$s_ours")"
fi

# The issue's rows against vips at comparable settings, on noisy test
# photos of 6, 24 and 96 megapixels (SIZES picks some): PNG at deflate
# level 1 with adaptive filters on both sides, TIFF LZW with the horizontal
# predictor on both sides, WebP at quality 80 and effort 2 (our method),
# AVIF 4:4:4 at the speed ours uses and a quality of about our PSNR (6 MP
# only, as AVIF is slow). Each program on its default threads (ours: every
# core). Best of $runs runs each, taken in turns: wall-clock seconds and
# peak memory, ours / vips's (below 1: we are quicker or smaller), and the
# PSNR of each lossy output against the photo.
runs=${RUNS:-3}
measure() { # command...: "wall cpu peak-KiB"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "0 0 0"; return; }
    awk '{ print $1, $2 + $3, $4 }' "$work/time"
}
best() { # "wall cpu peak" lines on standard input: the lowest of each
    awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 < c { c = $2 } NR == 1 || $3 < m { m = $3 } END { print w, c, m }'
}
if [ -n "$vips_cmd" ]; then
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; best of $runs"
    printf '%-12s %4s %8s %8s %6s %9s %9s %6s %7s %7s\n' work MP "ours s" "vips s" time "ours MiB" "vips MiB" memory \
        "PSNR" "vips"
    for mp in ${SIZES:-6 24 96}; do
        case $mp in
            6) size=3000x2000 ;;
            24) size=6000x4000 ;;
            96) size=12000x8000 ;;
            *) echo "pictures.sh: sizes are 6, 24 and 96" >&2; exit 2 ;;
        esac
        src=$work/photo$mp.jpg
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:duration=1,noise=alls=12:allf=u" -frames:v 1 -q:v 2 "$src"
        for to in png tif webp avif; do
            ours_q=90
            case $to in
                png) vips_out="$work/v.png[compression=1,filter=all]" ;;
                tif) vips_out="$work/v.tif[compression=lzw,predictor=horizontal]" ;;
                webp) vips_out="$work/v.webp[Q=80,effort=2]" ours_q=80 ;;
                avif)
                    [ "$mp" = 6 ] || continue
                    vips_out="$work/v.avif[compression=av1,Q=65,effort=3,subsample-mode=off]" ;;
            esac
            : >"$work/ours.runs"
            : >"$work/vips.runs"
            i=0
            while [ $i -lt "$runs" ]; do
                measure "$ours" "$src" "$work/o.$to" "$ours_q" >>"$work/ours.runs"
                measure "$vips_cmd" copy "$src" "$vips_out" >>"$work/vips.runs"
                i=$((i + 1))
            done
            p_ours=- p_vips=-
            case $to in
                webp | avif)
                    p_ours=$("$ours" --psnr "$work/o.$to" "$src")
                    p_vips=$("$ours" --psnr "$work/v.$to" "$src") ;;
            esac
            set -- $(best <"$work/ours.runs") $(best <"$work/vips.runs")
            printf '%-12s %4s %8.2f %8.2f %6s %9.0f %9.0f %6s %7s %7s\n' "jpg -> $to" "$mp" "$1" "$4" "$(ratio "$1" "$4")" \
                "$(awk -v k="$3" 'BEGIN { print k / 1024 }')" "$(awk -v k="$6" 'BEGIN { print k / 1024 }')" \
                "$(ratio "$3" "$6")" "$p_ours" "$p_vips"
        done
        rm -f "$src"
    done
fi
