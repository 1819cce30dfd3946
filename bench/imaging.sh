#!/bin/sh
# Times the picture operations against libvips and ImageMagick (each skipped
# when it is not installed) and prints wall time and peak memory, with the
# ratio peer / ours (above 1: we are faster or smaller).
#   bench/imaging.sh [BUILD_FOLDER] [PHOTO.jpg]
# Without a photo, a 24-megapixel noisy test picture is made with ffmpeg.
# Wall time is the best of RUNS runs (hyperfine when present); peak memory is
# the resident maximum that /usr/bin/time reports.
set -eu

build=${1:-build}
ours=$build/tests/imaging_adjust/zk_imaging_bench
if [ ! -x "$ours" ]; then
    echo "imaging.sh: $ours not found; build the target zk_imaging_bench first" >&2
    exit 1
fi
runs=${RUNS:-3}
photo_arg=${2:-}
. "$(dirname "$0")/peers.sh"

# Best wall time in seconds of a command.
seconds() {
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$work/t.csv" "$*" >/dev/null 2>&1 ||
            { echo 0; return; }
        awk -F, 'NR == 2 { print $7 }' "$work/t.csv"
    else
        best=0
        i=0
        while [ $i -lt "$runs" ]; do
            /usr/bin/time -f %e -o "$work/t.txt" "$@" >/dev/null 2>&1 || { echo 0; return; }
            t=$(cat "$work/t.txt")
            best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == 0 || b < a) ? b : a }')
            i=$((i + 1))
        done
        echo "$best"
    fi
}
# Peak resident memory in MB of one run.
megabytes() {
    /usr/bin/time -f %M -o "$work/m.txt" "$@" >/dev/null 2>&1 || { echo 0; return; }
    awk '{ printf "%.0f", $1 / 1024 }' "$work/m.txt"
}
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0 && p > 0) printf "%.2f", p / o; else printf "-" }'; }

# Time, memory and both ratios of a peer against t_o and m_o ("- - - -" when
# the peer is missing).
peer() {
    cmd=$1
    shift
    if [ -z "$cmd" ]; then
        echo "- - - -"
        return
    fi
    t=$(seconds "$cmd" "$@" | awk '{ printf "%.2f", $1 }')
    m=$(megabytes "$cmd" "$@")
    echo "$t $m $(ratio "$t" "$t_o") $(ratio "$m" "$m_o")"
}

# step "settings" ours-command -- vips-arguments -- magick-arguments
row() {
    step=$1
    shift
    ours_args=
    while [ "$1" != -- ]; do ours_args="$ours_args $1"; shift; done
    shift
    vips_args=
    while [ "$1" != -- ]; do vips_args="$vips_args $1"; shift; done
    shift
    magick_args="$*"
    # shellcheck disable=SC2086
    t_o=$(seconds "$ours" $ours_args)
    # shellcheck disable=SC2086
    m_o=$(megabytes "$ours" $ours_args)
    # shellcheck disable=SC2086
    set -- $(peer "$vips_cmd" $vips_args)
    t_v=$1 m_v=$2 rt_v=$3 rm_v=$4
    # shellcheck disable=SC2086
    set -- $(peer "$magick_cmd" $magick_args)
    t_m=$1 m_m=$2 rt_m=$3 rm_m=$4
    printf '%-8s %7.2fs %5sMB | vips %7ss %5sMB  x%-5s mem x%-5s | magick %7ss %5sMB  x%-5s mem x%-5s\n' \
        "$step" "$t_o" "$m_o" "$t_v" "$m_v" "$rt_v" "$rm_v" "$t_m" "$m_m" "$rt_m" "$rm_m"
}

size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$photo" 2>/dev/null || echo "?")
echo "photo: $photo ($size), best of $runs runs, $(nproc) cores"
echo "resize: Lanczos3 to 1920 wide, JPEG out; vips resize --kernel lanczos3; $magick_cmd -filter Lanczos -resize 1920x"
echo "frame:  backdrop fitted to 2400 px, box blur radius 40, padding 300 (corners and shadow 150), JPEG out;"
echo "        vips gaussblur sigma 40; $magick_cmd -blur 0x40 (order of magnitude only: the maths differ)"
echo "adjust: all eighteen sliders, JPEG out; against the same blurs"
w=$(echo "$size" | cut -d, -f1)
scale=$(awk -v w="$w" 'BEGIN { printf "%.6f", 1920 / w }')

row resize resize "$photo" "$work/o.jpg" 1920 -- resize "$photo" "$work/v.jpg" "$scale" --kernel lanczos3 -- \
    "$photo" -filter Lanczos -resize 1920x "$work/m.jpg"
row frame frame "$photo" "$work/o.jpg" 40 300 -- gaussblur "$photo" "$work/v.jpg" 40 -- "$photo" -blur 0x40 "$work/m.jpg"
row adjust adjust "$photo" "$work/o.jpg" -- gaussblur "$photo" "$work/v.jpg" 40 -- "$photo" -blur 0x40 "$work/m.jpg"
