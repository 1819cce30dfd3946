#!/usr/bin/env bash
# How close our office worker's PDF comes to the office suite's own export
# of the same documents: a DOCX made with python-docx, an XLSX made with
# openpyxl and a PPTX of our own making. Prints per document the page
# counts, whether the word sequences are equal, and the median and 90th
# percentile of the vertical distance between the same words on the same
# page. Goal: equal pages and words, median <= 2 pt, p90 <= 6 pt. Not part
# of CI.
#   bench/office_fidelity.sh [BUILD_DIR]
# KEEP=FOLDER keeps the documents and both PDFs there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
soffice=$(command -v soffice || true)
[[ -n $soffice ]] || { echo "office_fidelity: soffice is not installed" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c 'import docx, openpyxl' 2>/dev/null || { echo "office_fidelity: needs python3-docx and python3-openpyxl" >&2; exit 1; }

worker=$build/bin/zentaruko-cli
if [[ ! -x $worker ]]; then
    [[ -f $build/build.ninja ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target zentaruko-cli zentaruko-office-worker >/dev/null
fi

work=${KEEP:-}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf -- "$work"' EXIT
fi
mkdir -p "$work/docs" "$work/ours" "$work/theirs"
profile="-env:UserInstallation=file://$work/profile"

"$python" "$repo/bench/office_fidelity.py" make "$work/docs"
for doc in "$work"/docs/*.docx "$work"/docs/*.xlsx "$work"/docs/*.pptx; do
    name=$(basename "$doc")
    stem=${name%.*}
    "$worker" --office-worker "$doc" "$work/ours/$stem.pdf" >/dev/null
    "$soffice" --headless --norestore "$profile" --convert-to pdf --outdir "$work/theirs" "$doc" >/dev/null 2>&1
    printf '%-14s ' "$name"
    "$python" "$repo/bench/office_fidelity.py" compare "$work/ours/$stem.pdf" "$work/theirs/$stem.pdf"
done
