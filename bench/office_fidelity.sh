#!/usr/bin/env bash
# How close our office worker's PDF comes to the office suite's own export
# of the same documents: a DOCX made with python-docx, an XLSX made with
# openpyxl, a PPTX of our own making, and the office suite's own templates
# that this machine has, saved by it as DOCX, PPTX and XLSX at bench time.
# The comparison test's fixtures are compared too. Prints per document its
# time (ours / the suite's, one start of each per document), the page
# counts (ours/theirs), the word-sequence ratio (1 when the words are the
# same in the same order; words taken line by line down each page as they
# stand, and beside it the ratio in the order pdftotext reads the blocks),
# whether they are equal, and the median and 90th percentile of the
# vertical distance between the baselines of the same words on the same
# page; at the end the times summed and the peak memories over all. Goal: equal
# pages, the same words, median <= 2 pt, p90 <= 6 pt. Not part of CI.
#   bench/office_fidelity.sh [BUILD_DIR]
# KEEP=FOLDER keeps the documents and both PDFs there.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
soffice=$(command -v soffice || true)
[[ -n $soffice ]] || { echo "office_fidelity: soffice is not installed" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c 'import docx, openpyxl, pdfminer' 2>/dev/null || { echo "office_fidelity: needs python3-docx, python3-openpyxl and python3-pdfminer" >&2; exit 1; }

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
# The comparison test's own fixtures, each made as the test makes it.
fixtures=$("$python" -c 'import sys; sys.path.insert(0, sys.argv[1]); import suite_documents; print(" ".join(suite_documents.DOCUMENTS))' \
    "$repo/tests/office_worker")
for f in $fixtures; do "$python" "$repo/tests/office_worker/suite_documents.py" "$f" "$work/docs"; done

# The templates, each saved as the OOXML file of its kind.
templates=
for dir in "$(dirname "$(readlink -f "$soffice")")/../share/template/common" /usr/lib/libreoffice/share/template/common; do
    [[ -d $dir ]] && { templates=$dir; break; }
done
if [[ -n $templates ]]; then
    mkdir -p "$work/templates"
    convert_templates() {
        local target=$1
        shift
        local files=()
        for f in "$@"; do [[ -f $templates/$f ]] && files+=("$templates/$f"); done
        ((${#files[@]})) && "$soffice" --headless --norestore "$profile" --convert-to "$target" --outdir "$work/templates" "${files[@]}" >/dev/null 2>&1
        return 0
    }
    convert_templates docx personal/CV.ott personal/Resume1page.ott officorr/Modern_business_letter_sans_serif.ott \
        officorr/Modern_business_letter_serif.ott offimisc/Businesscard-with-logo.ott styles/Default.ott styles/Modern.ott \
        styles/Simple.ott wizard/report/cnt-01.ott wizard/agenda/1simple.ott
    convert_templates pptx presnt/Beehive.otp presnt/Blue_Curve.otp presnt/Candy.otp presnt/DNA.otp presnt/Focus.otp \
        presnt/Forestbird.otp presnt/Inspiration.otp presnt/Lights.otp presnt/Vivid.otp presnt/Yellow_Idea.otp
    convert_templates xlsx wizard/styles/default.ots wizard/styles/marine.ots wizard/styles/neon.ots wizard/styles/black_white.ots
    for f in "$work"/templates/*; do mv -- "$f" "$work/docs/tpl-$(basename "$f")"; done
else
    echo "office_fidelity: no templates of the office suite found; only our own documents are compared" >&2
fi

# Each document is converted by one start of each program, in turns: our
# worker (`--office-worker IN OUT`) and the suite's headless PDF export
# (`--convert-to pdf`, its profile made once beforehand).
"$soffice" --headless --norestore "$profile" --terminate_after_init >/dev/null 2>&1 || true
timed() {  # COMMAND... : runs it, leaves "SECONDS KIB" in $work/time
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/run.err"
}
calc() { awk "BEGIN { print $* }"; }
ours_total=0 theirs_total=0 ours_peak=0 theirs_peak=0
printf '%-44s %s\n' document 'time ours / suite (ratio); fidelity'
for doc in "$work"/docs/*.docx "$work"/docs/*.xlsx "$work"/docs/*.pptx; do
    name=$(basename "$doc")
    stem=${name%.*}
    printf '%-44s ' "$name"
    if ! timed "$worker" --office-worker "$doc" "$work/ours/$stem.pdf"; then
        echo "our worker failed: $(grep -v 'Command exited' "$work/run.err" | tail -n 1)"
        continue
    fi
    read -r ours_s ours_kib < "$work/time"
    timed "$soffice" --headless --norestore "$profile" --convert-to pdf --outdir "$work/theirs" "$doc" || true
    read -r theirs_s theirs_kib < "$work/time"
    ours_total=$(calc "$ours_total + $ours_s") theirs_total=$(calc "$theirs_total + $theirs_s")
    ((ours_kib > ours_peak)) && ours_peak=$ours_kib
    ((theirs_kib > theirs_peak)) && theirs_peak=$theirs_kib
    printf '%5.2f / %5.2f s (%.2f); ' "$ours_s" "$theirs_s" "$(calc "$ours_s / ($theirs_s + 0.001)")"
    "$python" "$repo/bench/office_fidelity.py" compare "$work/ours/$stem.pdf" "$work/theirs/$stem.pdf"
done
printf 'all documents: time ours / suite %.2f / %.2f s, ratio %.3f; peak memory %d / %d KiB, ratio %.2f\n' \
    "$ours_total" "$theirs_total" "$(calc "$ours_total / ($theirs_total + 0.001)")" \
    "$ours_peak" "$theirs_peak" "$(calc "$ours_peak / ($theirs_peak + 1)")"
