#!/bin/sh
# Times image_resize (24-megapixel JPEGs to 1920 pixels wide, JPEG quality 92)
# against libvips and ImageMagick, each peer skipped when it is not installed:
# one file, then a batch of BATCH copies. Our batch runs on the command line's
# worker count (at most 6); the peers run their files one after another, and
# again six at a time (xargs -P 6).
#   bench/picture_edits.sh [BUILD_FOLDER] [PHOTO.jpg]
# Without a photo, a noisy 6000 x 4000 test picture is made with ffmpeg.
# Every side writes JPEG quality 92 with 4:2:0 chroma and Huffman tables fitted
# to the picture, as ours does (vips and ImageMagick keep full chroma at 90 and
# above unless told). Wall time is the best of RUNS runs (one run for the
# batches), the runs of the tools taken in turns; peak memory is the largest
# sum of the resident sizes of the run's processes, sampled; bytes are the
# outputs' total.
set -eu

build=${1:-build}
ours=$build/tests/picture_edits/zk_picture_edits_bench
if [ ! -x "$ours" ]; then
    echo "picture_edits.sh: $ours not found; build the target zk_picture_edits_bench first" >&2
    exit 1
fi
ours=$(cd "$(dirname "$ours")" && pwd)/$(basename "$ours")
runs=${RUNS:-5}
batch=${BATCH:-50}
photo_arg=${2:-}
. "$(dirname "$0")/peers.sh"

mkdir -p "$work/in" "$work/out"
i=1
while [ $i -le "$batch" ]; do
    cp "$photo" "$work/in/p$i.jpg"
    i=$((i + 1))
done

thumb_cmd=
if command -v vipsthumbnail >/dev/null 2>&1; then thumb_cmd=vipsthumbnail; fi
w=$(ffprobe -v error -select_streams v:0 -show_entries stream=width -of csv=p=0 "$photo")
scale=$(awk -v w="$w" 'BEGIN { printf "%.6f", 1920 / w }')

# One command line per tool: @IN@ and @OUT@ stand for the paths, @DIR@ for
# our output folder.
one() {
    case $1 in
        ours) echo "$ours @DIR@ 1920 @IN@" ;;
        thumbnail) echo "$vips_cmd thumbnail @IN@ @OUT@[Q=92,subsample-mode=on,optimize-coding] 1920" ;;
        resize) echo "$vips_cmd resize @IN@ @OUT@[Q=92,subsample-mode=on,optimize-coding] $scale --kernel lanczos3" ;;
        magick) echo "$magick_cmd @IN@ -filter Lanczos -resize 1920x -quality 92 -sampling-factor 4:2:0 -define jpeg:optimize-coding=true @OUT@" ;;
    esac
}
available() {
    case $1 in
        ours) true ;;
        thumbnail | resize) [ -n "$vips_cmd" ] ;;
        magick) [ -n "$magick_cmd" ] ;;
    esac
}

# Writes a script that runs the tool on FILES (one after another, or JOBS at a time).
script_for() {
    tool=$1 jobs=$2 files=$3
    s=$work/run-$tool-$jobs.sh
    line=$(one "$tool")
    {
        echo "#!/bin/sh"
        echo "rm -rf '$work/out'; mkdir -p '$work/out'"
        if [ "$tool" = ours ]; then
            echo "exec $(echo "$line" | sed "s|@DIR@|$work/out|; s|@IN@|$files|")"
        else
            cmd=$(echo "$line" | sed "s|@IN@|\"\$1\"|; s|@OUT@|$work/out/\$(basename \"\$1\")|")
            echo "ls $files | xargs -n 1 -P $jobs sh -c '$cmd' sh"
        fi
    } >"$s"
    chmod +x "$s"
    echo "$s"
}

# Seconds of one run of a script; 0 when it fails.
once() {
    start=$(date +%s.%N)
    "$1" >/dev/null 2>&1 </dev/null || { echo 0; return; }
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'
}
out_bytes() { cat "$work/out"/* 2>/dev/null | wc -c | tr -d ' '; }
# The largest sum of resident sizes (MB) of the script's process group.
megabytes() {
    setsid "$1" >/dev/null 2>&1 &
    pid=$!
    peak=0
    while kill -0 "$pid" 2>/dev/null; do
        kb=$(ps -e -o pgid=,rss= | awk -v g="$pid" '$1 == g { s += $2 } END { print s + 0 }')
        [ "$kb" -gt "$peak" ] && peak=$kb
        sleep 0.05
    done
    wait "$pid" || true
    awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }'
}
ratio() { awk -v p="$1" -v o="$2" 'BEGIN { if (o > 0 && p > 0) printf "%.2f", p / o; else printf "-" }'; }

measure() {
    label=$1 files=$2 n=$3
    echo "$label"
    # The row's scripts, ours first: "name script" lines.
    echo "ours $(script_for ours 1 "$files")" >"$work/rows"
    for tool in thumbnail resize magick; do
        available "$tool" || { printf '  %-22s missing\n' "$tool"; continue; }
        for jobs in 1 6; do
            [ "$jobs" = 6 ] && [ "$files" = "$photo" ] && continue
            echo "$tool-$jobs $(script_for "$tool" "$jobs" "$files")" >>"$work/rows"
        done
    done
    # In turns: every script once a round, the best of each kept.
    : >"$work/times"
    i=0
    while [ $i -lt "$n" ]; do
        while read -r name s; do echo "$name $(once "$s")" >>"$work/times"; done <"$work/rows"
        i=$((i + 1))
    done
    best_of() { awk -v n="$1" '$1 == n && (b == "" || $2 < b) { b = $2 } END { print b }' "$work/times"; }
    t_o=$(best_of ours) m_o= b_o=
    while read -r name s; do
        t=$(best_of "$name")
        m=$(megabytes "$s")
        b=$(out_bytes)
        if [ "$name" = ours ]; then
            m_o=$m b_o=$b
            printf '  %-22s %7ss %6sMB %10s bytes\n' "ours" "$t" "$m" "$b"
        else
            printf '  %-22s %7ss %6sMB %10s bytes  time x%-5s memory x%-5s bytes x%s\n' \
                "${name%-*} (${name##*-} at a time)" "$t" "$m" "$b" "$(ratio "$t" "$t_o")" "$(ratio "$m" "$m_o")" \
                "$(ratio "$b" "$b_o")"
        fi
    done <"$work/rows"
}

echo "photo: $photo (${w} wide), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "JPEG q92 4:2:0 with fitted Huffman tables on every side; ratios are peer / ours: above 1 we are faster or smaller"
measure "one file, best of $runs" "$photo" "$runs"
measure "$batch files, one run" "$work/in/*.jpg" 1
