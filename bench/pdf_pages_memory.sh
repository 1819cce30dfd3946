#!/usr/bin/env bash
# Peak memory of the PDF page operations against qpdf's command line at the
# same settings (resources left as they are; the split copies streams as
# they are, assembly recompresses them), on 1,000- and 10,000-page inputs:
# one file per page, all pages reversed, and two inputs merged. One run of
# each (peak memory hardly varies), ours then qpdf's; prints peak MB, the
# ratio ours / qpdf's against the goal (at most 1.5) and the wall time.
#   bench/pdf_pages_memory.sh [BUILD_DIR] [PAGE_COUNTS...]   (default 1000 10000)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 10000)
pages_tool=$build/tests/pdf/zk_bench_pdf_pages
edits_tool=$build/tests/pdf_edits/zk_bench_pdf_edits
cmake --build "$build" --target zk_bench_pdf_pages zk_bench_pdf_edits >/dev/null
goal=1.5

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
. "$repo/bench/timing.sh"
. "$repo/bench/pdf_fixture.sh"

qpdf=(/usr/bin/qpdf --remove-unreferenced-resources=no)
split_qpdf=("${qpdf[@]}" --stream-data=preserve)
echo "pdf page operations, peak memory against qpdf $(qpdf --version | head -n1 | awk '{ print $3 }'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "peers: ${split_qpdf[*]} --split-pages; ${qpdf[*]} IN --pages IN z-1; ${qpdf[*]} --empty --pages A B"
printf '%-36s %9s %9s %7s %6s %9s %9s\n' "" "ours MB" "qpdf MB" "ratio" "goal" "ours s" "qpdf s"

# row LABEL -- OURS... -- THEIRS...
row() {
    local label=$1 ours=() theirs=() o q
    shift 2
    while [[ $1 != -- ]]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    read -r -a o <<<"$(once "${ours[@]}")"
    read -r -a q <<<"$(once "${theirs[@]}")"
    local r
    r=$(ratio "${o[2]}" "${q[2]}")
    printf '%-36s %9.1f %9.1f %7s %6s %9.2f %9.2f  %s\n' "$label" "$(awk -v k="${o[2]}" 'BEGIN { print k / 1024 }')" \
        "$(awk -v k="${q[2]}" 'BEGIN { print k / 1024 }')" "$r" "$goal" "${o[0]}" "${q[0]}" \
        "$(awk -v r="$r" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "NOT MET" }')"
}

for pages in "${counts[@]}"; do
    pages_pdf "$work/in.pdf" "$pages"
    # A second file: given the same path twice, qpdf would share its objects.
    cp -- "$work/in.pdf" "$work/in2.pdf"
    row "$pages pages: page files (conversion)" -- \
        "$pages_tool" split "$work/in.pdf" "$work/out" -- \
        "${split_qpdf[@]}" --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
    row "$pages pages: pdf_split, a part a page" -- \
        "$edits_tool" split "$work/in.pdf" "$work/out" -- \
        "${split_qpdf[@]}" --split-pages "$work/in.pdf" "$work/out/page-%d.pdf"
    row "$pages pages: pdf_pages, reversed" -- \
        "$edits_tool" organise "$work/in.pdf" "$work/out" "$pages-1" -- \
        "${qpdf[@]}" "$work/in.pdf" --pages "$work/in.pdf" z-1 -- "$work/out/o.pdf"
    row "$pages pages: pdf_merge, 2 inputs" -- \
        "$edits_tool" merge "$work/out" "$work/in.pdf" "$work/in2.pdf" -- \
        "${qpdf[@]}" --empty --pages "$work/in.pdf" "$work/in2.pdf" -- "$work/out/merged.pdf"
done
