#!/usr/bin/env bash
# Page operations and PDF edits on a 1,000-page PDF against qpdf's own
# command line, and redaction of 20 pages against one plain Ghostscript run
# of the same pages. Each pair runs side by side (ours, theirs, ours, ...);
# prints the best times and our/their ratios.
#   bench/pdf_pages.sh [BUILD_DIR]     (default: build/ in the repository)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
pages_tool=$build/tests/pdf/zk_bench_pdf_pages
edits_tool=$build/tests/pdf_edits/zk_bench_pdf_edits
cmake --build "$build" --target zk_bench_pdf_pages zk_bench_pdf_edits >/dev/null
pages=${PAGES:-1000}
runs=${RUNS:-3}
gs=/usr/bin/gs

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

# Every page draws its own text and a few strokes with a shared font.
"$gs" -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$work/in.pdf" -c "
  /Helvetica findfont 24 scalefont setfont
  1 1 $pages { /n exch def
    72 700 moveto (Page ) show n 10 string cvs show
    0 1 20 { 20 mul 72 add 100 moveto 0 400 rlineto } for stroke
    showpage } for"
# A second file: given the same path twice, qpdf would share its objects.
cp -- "$work/in.pdf" "$work/in2.pdf"

# Wall-clock seconds of one run of a command in a fresh output folder.
once() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# pair LABEL THEIR-NAME -- OURS... -- THEIRS...: best of $runs each, taken in turns.
pair() {
    local label=$1 theirs_name=$2
    shift 3
    local ours=() theirs=()
    while [[ $1 != -- ]]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local best_ours="" best_theirs=""
    for ((i = 0; i < runs; i++)); do
        best_ours=$(min "$(once "${ours[@]}")" "$best_ours")
        best_theirs=$(min "$(once "${theirs[@]}")" "$best_theirs")
    done
    printf '%-34s ours %7.3f  %-26s %7.3f  ratio %s\n' "$label" "$best_ours" "$theirs_name" "$best_theirs" \
        "$(ratio "$best_ours" "$best_theirs")"
}

echo "pdf pages: $pages-page input, best of $runs runs each, in turns (seconds)"
pair "page files (conversion)" "qpdf --split-pages" -- \
    "$pages_tool" split "$work/in.pdf" "$work/out" -- \
    /usr/bin/qpdf --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
pair "pdf_split, one part a page" "qpdf --split-pages" -- \
    "$edits_tool" split "$work/in.pdf" "$work/out" -- \
    /usr/bin/qpdf --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
pair "pdf_pages, all pages reversed" "qpdf --pages . z-1" -- \
    "$edits_tool" organise "$work/in.pdf" "$work/out" "$pages-1" -- \
    /usr/bin/qpdf "$work/in.pdf" --pages "$work/in.pdf" z-1 -- "$work/out/o.pdf"
pair "pdf_merge, 2 x $pages pages" "qpdf --empty --pages" -- \
    "$edits_tool" merge "$work/out" "$work/in.pdf" "$work/in2.pdf" -- \
    /usr/bin/qpdf --empty --pages "$work/in.pdf" "$work/in2.pdf" -- "$work/out/merged.pdf"
pair "pdf_redact, 20 pages at 200 dpi" "gs png16m, same pages" -- \
    "$edits_tool" redact "$work/in.pdf" "$work/out" 1-20 "$gs" -- \
    "$gs" -q -dNOPAUSE -dBATCH -dSAFER -dUseCropBox -sDEVICE=png16m -r200 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    "-sOutputFile=$work/out/p%05d.png" -sPageList=1-20 "$work/in.pdf"
