#!/usr/bin/env bash
# Split and merge of a 1,000-page PDF: our page operations against qpdf's own
# command line on the same file. Prints the times and our/qpdf ratios.
#   bench/pdf_pages.sh [BUILD_DIR]     (default: build/ in the repository)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
tool=$build/tests/pdf/zk_bench_pdf_pages
if [[ ! -x $tool ]]; then
    cmake --build "$build" --target zk_bench_pdf_pages >/dev/null
fi
pages=${PAGES:-1000}
runs=${RUNS:-3}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Every page draws its own text and a few strokes with a shared font.
/usr/bin/gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/in.pdf" -c "
  /Helvetica findfont 24 scalefont setfont
  1 1 $pages { /n exch def
    72 700 moveto (Page ) show n 10 string cvs show
    0 1 20 { 20 mul 72 add 100 moveto 0 400 rlineto } for stroke
    showpage } for"
# A second file: given the same path twice, qpdf would share its objects.
cp -- "$work/in.pdf" "$work/in2.pdf"

# Best of $runs wall-clock seconds of a command.
best() {
    local best_t=""
    for ((i = 0; i < runs; i++)); do
        rm -rf -- "$work/out" && mkdir "$work/out"
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [[ -z $best_t ]] || awk -v t="$t" -v b="$best_t" 'BEGIN { exit !(t < b) }'; then best_t=$t; fi
    done
    printf '%.3f' "$best_t"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours_split=$(best "$tool" split "$work/in.pdf" "$work/out")
qpdf_split=$(best /usr/bin/qpdf --split-pages "$work/in.pdf" "$work/out/page-%d.pdf")
ours_merge=$(best "$tool" merge "$work/out/merged.pdf" "$work/in.pdf" "$work/in2.pdf")
qpdf_merge=$(best /usr/bin/qpdf --empty --pages "$work/in.pdf" "$work/in2.pdf" -- "$work/out/merged.pdf")

echo "pdf pages: $pages-page input, best of $runs runs (seconds)"
echo "split: ours $ours_split  qpdf --split-pages $qpdf_split  ratio $(ratio "$ours_split" "$qpdf_split")"
echo "merge (2 x $pages pages): ours $ours_merge  qpdf --empty --pages $qpdf_merge  ratio $(ratio "$ours_merge" "$qpdf_merge")"
