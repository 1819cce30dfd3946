#!/bin/sh
# Times the built-in picture conversion against libvips' "vips copy" and
# ImageMagick's convert (each skipped when it is not installed), every peer
# at the settings ours uses, and prints how many times longer each peer takes
# (above 1: we are faster) with the bytes each wrote (WebP at equal output
# size: each peer at the quality whose file comes nearest ours, since the
# encoders' quality scales differ); first, how long reading
# the photo's size from its header takes next to a decode; last, the
# conversions to PNG, TIFF, WebP and AVIF at 6, 24 and 96 megapixels against
# vips: time, peak memory, bytes and PSNR, the lossy ones at equal output size.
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
. "$(dirname "$0")/nearest_q.sh"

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
    awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0 && p > 0) printf "%.2f", p / o; else printf "-" }'
}
bytes() { if [ -s "$1" ]; then wc -c <"$1" | tr -d ' '; else echo -; fi; }

# The settings ours writes with, and each peer's options for the same.
#   PNG:  deflate level 1, each row's filter chosen adaptively
#   JPEG: quality 90, 4:2:0, Huffman tables fitted to the picture
#   WebP: lossy quality 90, method (vips: effort) 2
echo "settings: PNG deflate 1 + adaptive filters; JPEG q90 4:2:0 optimized Huffman (peers the same);"
echo "          WebP ours q90 method 2, each peer method/effort 2 at the quality that writes the nearest size (equal size)"
q_vips_webp=90 q_im_webp=90
vips_opts() {
    case $1 in
        png) echo "[compression=1,filter=all]" ;;
        jpg) echo "[Q=90,subsample-mode=on,optimize-coding]" ;;
        webp) echo "[Q=$q_vips_webp,effort=2]" ;;
    esac
}
magick_opts() {
    case $1 in
        png) echo "-define png:compression-level=1 -define png:compression-filter=5" ;;
        jpg) echo "-quality 90 -sampling-factor 4:2:0 -define jpeg:optimize-coding=true" ;;
        webp) echo "-quality $q_im_webp -define webp:method=2" ;;
    esac
}
vips_webp_at() { "$vips_cmd" copy "$1" "$2[Q=$3,effort=2]"; }
im_webp_at() { "$magick_cmd" "$1" -quality "$3" -define webp:method=2 "$2"; }

# Inspect's size read from the photo's header, against decoding all of it.
"$ours" --size "$photo"

# Sources for the second half: our own PNG and WebP of the photo.
"$ours" "$photo" "$work/src.png"
"$ours" "$photo" "$work/src.webp"

printf '%-14s %9s %12s %7s %9s %7s %11s %11s\n' step ours imagemagick ratio vips ratio "ours bytes" "vips bytes"
for step in "jpg:png" "jpg:webp" "png:jpg" "webp:jpg"; do
    from=${step%%:*}
    to=${step##*:}
    if [ "$from" = jpg ]; then src=$photo; else src=$work/src.$from; fi
    t_ours=$(seconds "$ours" "$src" "$work/ours.$to")
    if [ "$to" = webp ]; then
        target=$(wc -c <"$work/ours.$to")
        [ -n "$vips_cmd" ] && q_vips_webp=$(nearest_q "$target" "$work/q.webp" vips_webp_at "$src" "$work/q.webp")
        [ -n "$magick_cmd" ] && q_im_webp=$(nearest_q "$target" "$work/q.webp" im_webp_at "$src" "$work/q.webp")
        echo "webp at equal size: ours q90 $target bytes; vips Q=$q_vips_webp, imagemagick quality $q_im_webp"
    fi
    t_im=- r_im=-
    if [ -n "$magick_cmd" ]; then
        # shellcheck disable=SC2046 # the options are several words
        t_im=$(seconds "$magick_cmd" "$src" $(magick_opts "$to") "$work/im.$to")
        r_im=$(ratio "$t_im" "$t_ours")
        t_im=$(printf '%.2f' "$t_im")
    fi
    t_vips=- r_vips=- b_vips=-
    if [ -n "$vips_cmd" ]; then
        t_vips=$(seconds "$vips_cmd" copy "$src" "$work/vips.$to$(vips_opts "$to")")
        r_vips=$(ratio "$t_vips" "$t_ours")
        t_vips=$(printf '%.2f' "$t_vips")
        b_vips=$(bytes "$work/vips.$to")
    fi
    printf '%-14s %9.2f %12s %7s %9s %7s %11s %11s\n' "$from -> $to" "$t_ours" "$t_im" "$r_im" "$t_vips" "$r_vips" \
        "$(bytes "$work/ours.$to")" "$b_vips"
done

# A batch of 200 smaller photos to PNG.
mkdir -p "$work/batch" "$work/out-ours" "$work/out-im" "$work/out-vips"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1600x1200:rate=200:duration=1,noise=alls=12:allf=u" \
    -q:v 2 "$work/batch/p%03d.jpg"
t_ours=$(seconds "$ours" --batch png "$work/out-ours" "$work"/batch/*.jpg)
t_im=- r_im=-
if [ -n "$mogrify_cmd" ]; then
    # shellcheck disable=SC2086,SC2046 # "magick mogrify" and the options are several words
    t_im=$(seconds $mogrify_cmd -path "$work/out-im" -format png $(magick_opts png) "$work"/batch/*.jpg)
    r_im=$(ratio "$t_im" "$t_ours")
    t_im=$(printf '%.2f' "$t_im")
fi
t_vips=- r_vips=-
if [ -n "$vips_cmd" ]; then
    t_vips=$(seconds sh -c 'for f in "$0"/batch/*.jpg; do vips copy "$f" "$0/out-vips/$(basename "$f" .jpg).png$1" || exit 1; done' \
        "$work" "$(vips_opts png)")
    r_vips=$(ratio "$t_vips" "$t_ours")
    t_vips=$(printf '%.2f' "$t_vips")
fi
total() { cat "$1"/* 2>/dev/null | wc -c | tr -d ' '; }
printf '%-14s %9.2f %12s %7s %9s %7s %11s %11s\n' "200 jpg -> png" "$t_ours" "$t_im" "$r_im" "$t_vips" "$r_vips" \
    "$(total "$work/out-ours")" "$(total "$work/out-vips")"

# JPEG size at the same quality (90, 4:2:0) from the same PNG: ours against ImageMagick's
# (above 1: theirs is larger).
if [ -n "$magick_cmd" ]; then
    "$ours" "$work/src.png" "$work/size-ours.jpg"
    "$magick_cmd" "$work/src.png" -quality 90 -sampling-factor 4:2:0 "$work/size-im.jpg"
    s_ours=$(wc -c <"$work/size-ours.jpg")
    s_im=$(wc -c <"$work/size-im.jpg")
    printf '%-14s %9s %12s %7s\n' "jpg bytes q90" "$s_ours" "$s_im" "$(ratio "$s_im" "$s_ours")"
fi

# Against vips at equal settings, on noisy test photos of 6, 24 and 96
# megapixels (SIZES picks some): PNG at deflate level 1 with adaptive
# filters on both sides, TIFF LZW with the horizontal predictor on both
# sides. WebP (method/effort 2) and AVIF (4:4:4, at the speed ours uses) at
# equal output size: ours at its quality (WebP 80, AVIF its fixed
# quantizer), vips at the quality whose file comes nearest ours in bytes,
# found by bisection on the first size and kept for the larger ones (the
# bytes columns show how near they stay). Each program on its default
# threads (ours: every core). Best of $runs runs each, taken in turns:
# wall-clock seconds and peak memory, ours / vips's (below 1: we are
# quicker or smaller), the bytes and the PSNR of each lossy output against
# the photo ("unread" when our reader cannot open it).
runs=${RUNS:-3}
measure() { # command...: "wall cpu peak-KiB"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "0 0 0"; return; }
    awk '{ print $1, $2 + $3, $4 }' "$work/time"
}
best() { # "wall cpu peak" lines on standard input: the lowest of each
    awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 < c { c = $2 } NR == 1 || $3 < m { m = $3 } END { print w, c, m }'
}
vips_lossy() { # format Q: the vips output with its options
    case $1 in
        webp) echo "$work/v.webp[Q=$2,effort=2]" ;;
        avif) echo "$work/v.avif[compression=av1,Q=$2,effort=3,subsample-mode=off]" ;;
    esac
}
vips_lossy_at() { "$vips_cmd" copy "$1" "$(vips_lossy "$2" "$3")"; }
psnr_or_unread() { "$ours" --psnr "$1" "$2" 2>/dev/null || echo unread; }
if [ -n "$vips_cmd" ]; then
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; best of $runs"
    printf '%-12s %4s %8s %8s %6s %9s %9s %6s %10s %10s %6s %7s %7s\n' work MP "ours s" "vips s" time "ours MiB" \
        "vips MiB" memory "ours B" "vips B" "vips Q" "PSNR" "vips"
    q_webp='' q_avif=''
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
            ours_q=90 q=-
            case $to in
                png) vips_out="$work/v.png[compression=1,filter=all]" ;;
                tif) vips_out="$work/v.tif[compression=lzw,predictor=horizontal]" ;;
                webp | avif)
                    [ "$to" = webp ] && ours_q=80
                    "$ours" "$src" "$work/o.$to" "$ours_q"
                    eval "q=\${q_$to}"
                    if [ -z "$q" ]; then
                        q=$(nearest_q "$(wc -c <"$work/o.$to")" "$work/v.$to" vips_lossy_at "$src" "$to")
                        eval "q_$to=$q"
                    fi
                    vips_out=$(vips_lossy "$to" "$q") ;;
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
                    p_ours=$(psnr_or_unread "$work/o.$to" "$src")
                    p_vips=$(psnr_or_unread "$work/v.$to" "$src") ;;
            esac
            set -- $(best <"$work/ours.runs") $(best <"$work/vips.runs")
            printf '%-12s %4s %8.2f %8.2f %6s %9.0f %9.0f %6s %10s %10s %6s %7s %7s\n' "jpg -> $to" "$mp" "$1" "$4" \
                "$(ratio "$1" "$4")" "$(awk -v k="$3" 'BEGIN { print k / 1024 }')" \
                "$(awk -v k="$6" 'BEGIN { print k / 1024 }')" "$(ratio "$3" "$6")" "$(bytes "$work/o.$to")" \
                "$(bytes "$work/v.$to")" "$q" "$p_ours" "$p_vips"
            rm -f "$work/o.$to" "$work/v.$to"
        done
        rm -f "$src"
    done
fi
