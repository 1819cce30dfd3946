#!/usr/bin/env bash
# Page operations and PDF edits on a 1,000-page PDF (and four 250-page ones
# to merge) against qpdf's own command line at its fastest (resources left
# as they are, as ours does; one thread each), and redaction of 20 pages
# against one plain Ghostscript run of the same pages. Each pair runs side by side (ours, theirs, ours, ...);
# prints the best wall-clock and processor times and our/their ratios.
#   bench/pdf_pages.sh [BUILD_DIR]     (default: build/ in the repository)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
pages_tool=$build/tests/pdf/zk_bench_pdf_pages
edits_tool=$build/tests/pdf_edits/zk_bench_pdf_edits
cli=$build/bin/zentaruko-cli
cmake --build "$build" --target zk_bench_pdf_pages zk_bench_pdf_edits zentaruko-cli >/dev/null
pages=${PAGES:-1000}
runs=${RUNS:-5}
gs=/usr/bin/gs

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

. "$repo/bench/pdf_fixture.sh"
pages_pdf "$work/in.pdf" "$pages"
# A second file: given the same path twice, qpdf would share its objects.
cp -- "$work/in.pdf" "$work/in2.pdf"
# Four files of a quarter each, for the merge of several inputs.
quarter=$((pages / 4))
for q in 1 2 3 4; do pages_pdf "$work/q$q.pdf" "$quarter" "Part $q page "; done

. "$repo/bench/timing.sh"

# pair LABEL THEIR-NAME -- OURS... -- THEIRS...: best of $runs each, taken in turns.
pair() {
    local label=$1 theirs_name=$2
    shift 3
    local ours=() theirs=()
    while [[ $1 != -- ]]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local wall_ours="" wall_theirs="" cpu_ours="" cpu_theirs="" t
    for ((i = 0; i < runs; i++)); do
        read -r -a t <<<"$(once "${ours[@]}")"
        wall_ours=$(min "${t[0]}" "$wall_ours") cpu_ours=$(min "${t[1]}" "$cpu_ours")
        read -r -a t <<<"$(once "${theirs[@]}")"
        wall_theirs=$(min "${t[0]}" "$wall_theirs") cpu_theirs=$(min "${t[1]}" "$cpu_theirs")
    done
    printf '%-32s ours %6.2f (cpu %5.2f)  %-21s %6.2f (cpu %5.2f)  ratio %s (cpu %s)\n' "$label" \
        "$wall_ours" "$cpu_ours" "$theirs_name" "$wall_theirs" "$cpu_theirs" \
        "$(ratio "$wall_ours" "$wall_theirs")" "$(ratio "$cpu_ours" "$cpu_theirs")"
}

qpdf=(/usr/bin/qpdf --remove-unreferenced-resources=no)
echo "pdf pages: $pages-page input, best of $runs runs each, in turns (seconds); load: $(cut -d' ' -f1-3 /proc/loadavg)"
# Split copies streams as they are, assembly recompresses them: so do the peers.
split_qpdf=("${qpdf[@]}" --stream-data=preserve)
echo "peers: ${split_qpdf[*]} --split-pages; ${qpdf[*]} --pages (one thread each)"
pair "page files (conversion)" "qpdf --split-pages" -- \
    "$pages_tool" split "$work/in.pdf" "$work/out" -- \
    "${split_qpdf[@]}" --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
pair "pdf_split, one part a page" "qpdf --split-pages" -- \
    "$edits_tool" split "$work/in.pdf" "$work/out" -- \
    "${split_qpdf[@]}" --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
pair "pdf_pages, all pages reversed" "qpdf --pages . z-1" -- \
    "$edits_tool" organise "$work/in.pdf" "$work/out" "$pages-1" -- \
    "${qpdf[@]}" "$work/in.pdf" --pages "$work/in.pdf" z-1 -- "$work/out/o.pdf"
pair "pdf_merge, 2 x $pages pages" "qpdf --empty --pages" -- \
    "$edits_tool" merge "$work/out" "$work/in.pdf" "$work/in2.pdf" -- \
    "${qpdf[@]}" --empty --pages "$work/in.pdf" "$work/in2.pdf" -- "$work/out/merged.pdf"
pair "pdf_merge, 4 x $quarter pages" "qpdf --empty --pages" -- \
    "$edits_tool" merge "$work/out" "$work/q1.pdf" "$work/q2.pdf" "$work/q3.pdf" "$work/q4.pdf" -- \
    "${qpdf[@]}" --empty --pages "$work/q1.pdf" "$work/q2.pdf" "$work/q3.pdf" "$work/q4.pdf" -- "$work/out/merged.pdf"
# The same work through the command line, start-up and output naming included.
pair "cli pdf split (part a page)" "qpdf --split-pages" -- \
    "$cli" pdf split "$work/in.pdf" -o "$work/out" -- \
    "${split_qpdf[@]}" --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
pair "cli merge, 4 x $quarter pages" "qpdf --empty --pages" -- \
    "$cli" merge "$work/q1.pdf" "$work/q2.pdf" "$work/q3.pdf" "$work/q4.pdf" -o "$work/out" -- \
    "${qpdf[@]}" --empty --pages "$work/q1.pdf" "$work/q2.pdf" "$work/q3.pdf" "$work/q4.pdf" -- "$work/out/merged.pdf"
pair "pdf_redact, 20 pages at 200 dpi" "gs png16m, same pages" -- \
    "$edits_tool" redact "$work/in.pdf" "$work/out" 1-20 "$gs" -- \
    "$gs" -q -dNOPAUSE -dBATCH -dSAFER -dUseCropBox -sDEVICE=png16m -r200 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    "-sOutputFile=$work/out/p%05d.png" -sPageList=1-20 "$work/in.pdf"
