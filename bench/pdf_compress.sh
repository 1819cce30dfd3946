#!/usr/bin/env bash
# PDF compress with a size target against one plain Ghostscript /ebook run,
# the step that reaches it. The pages are noisy 1200 x 900 photos: the first
# step (/printer, 300 dpi) would miss a 10 % target and the second (/ebook,
# 150 dpi) fits, so the best we can do is one run. Two documents: one page,
# where our own start weighs most, and twelve pages. Best of $RUNS runs
# each, in turns: wall-clock and processor seconds, peak memory (the
# largest single process) and the sizes, ours / theirs; both outputs must
# open with qpdf with the input's pages.
#   bench/pdf_compress.sh [BUILD_DIR]     (default: build/ in the repository)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
cli=$build/bin/zentaruko-cli
cmake --build "$build" --target zentaruko-cli >/dev/null
runs=${RUNS:-5}
gs=/usr/bin/gs

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/pictures"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1200x900:rate=1:duration=12,noise=alls=30:allf=u" \
    "$work/pictures/p%02d.png"
"$cli" convert "$work"/pictures/p*.png --to pdf -o "$work/pictures" >/dev/null
cp "$work/pictures/p01.pdf" "$work/page.pdf"
qpdf --empty --pages "$work"/pictures/p*.pdf -- "$work/pages.pdf"

. "$repo/bench/timing.sh"

steps="-dDownsampleColorImages=true -dColorImageResolution=150 -dDownsampleGrayImages=true"
steps="$steps -dGrayImageResolution=150 -dDownsampleMonoImages=true -dMonoImageResolution=150"

# A kept output must open with qpdf and keep the input's pages.
checked_size() {
    local pages
    pages=$(qpdf --show-npages "$1") || { echo "qpdf cannot open $1" >&2; exit 1; }
    [ "$pages" = "$2" ] || { echo "$1: $pages pages of $2" >&2; exit 1; }
    stat -c %s "$1"
}

echo "pdf compress --target 10%: best of $runs runs each, in turns (seconds); load: $(cut -d' ' -f1-3 /proc/loadavg)"
for doc in page pages; do
    input=$work/$doc.pdf
    pages_in=$(qpdf --show-npages "$input")
    wall_ours="" cpu_ours="" mem_ours="" wall_gs="" cpu_gs="" mem_gs=""
    for ((i = 0; i < runs; i++)); do
        read -r -a t <<<"$(once "$cli" compress "$input" --target 10% -o "$work/out")"
        wall_ours=$(min "${t[0]}" "$wall_ours") cpu_ours=$(min "${t[1]}" "$cpu_ours") mem_ours=$(min "${t[2]}" "$mem_ours")
        size_ours=$(checked_size "$work/out/$doc (compressed).pdf" "$pages_in")
        # shellcheck disable=SC2086 # the step's options are separate words
        read -r -a t <<<"$(once "$gs" -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
            -dCompatibilityLevel=1.6 $steps -o "$work/out/gs.pdf" "$input")"
        wall_gs=$(min "${t[0]}" "$wall_gs") cpu_gs=$(min "${t[1]}" "$cpu_gs") mem_gs=$(min "${t[2]}" "$mem_gs")
        size_gs=$(checked_size "$work/out/gs.pdf" "$pages_in")
    done
    size_in=$(stat -c %s "$input")
    printf '%2d pages: ours %6.2f (cpu %5.2f)  gs /ebook 150 dpi, one run %6.2f (cpu %5.2f)  ratio %s (cpu %s)  load %s\n' \
        "$pages_in" "$wall_ours" "$cpu_ours" "$wall_gs" "$cpu_gs" "$(ratio "$wall_ours" "$wall_gs")" \
        "$(ratio "$cpu_ours" "$cpu_gs")" "$(cut -d' ' -f1 /proc/loadavg)"
    printf '          peak memory: ours %.1f MiB, gs %.1f MiB, ratio %s\n' \
        "$(awk -v k="$mem_ours" 'BEGIN { print k / 1024 }')" "$(awk -v k="$mem_gs" 'BEGIN { print k / 1024 }')" \
        "$(ratio "$mem_ours" "$mem_gs")"
    printf '          sizes: input %d, target %d, ours %d, gs %d (ours / gs %s); pages kept, qpdf opens both\n' \
        "$size_in" "$((size_in / 10))" "$size_ours" "$size_gs" "$(ratio "$size_ours" "$size_gs")"
done
