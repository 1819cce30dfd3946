#!/usr/bin/env bash
# DOCX, XLSX and PPTX to PDF: our office worker against the office suite's
# headless PDF export on the same files, run in turns (ours, the suite,
# ours, ...) so that both meet the same load. Prints the best wall-clock
# time of each, the per-document speed-up (goal: 10 or more) and the page
# count of each PDF (goal: the suite's own). Both sides: one process per
# conversion, the suite with a profile made before the timed runs. Not part of CI.
#   bench/office_worker.sh [BUILD_DIR] [FILE.docx|.xlsx|.pptx ...]
# Without files it makes one document of each kind first, then long files
# as other programs write them: 1,000-, 5,000- and 20,000-row workbooks (openpyxl)
# and 54- and 273-page documents (python-docx).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
shift || true
runs=${RUNS:-3}
soffice=$(command -v soffice || true)
[[ -n $soffice ]] || { echo "office_worker: soffice is not installed" >&2; exit 1; }

worker=$build/bin/zentaruko-cli
if [[ ! -x $worker ]]; then
    [[ -f $build/build.ninja ]] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target zentaruko-cli >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
profile="-env:UserInstallation=file://$work/profile"

make_documents() {
    local html=$work/src/report.html csv=$work/src/table.csv
    mkdir -p "$work/src" "$work/docs"
    {
        echo '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>'
        for ((s = 1; s <= 40; s++)); do
            echo "<h1>Section $s</h1>"
            for ((p = 1; p <= 6; p++)); do
                echo "<p>Paragraph $p of section $s: the quick brown fox jumps over the lazy dog, <b>bold</b>, <i>italic</i>, and a longer sentence that wraps over the line.</p>"
            done
            echo "<ul><li>First point</li><li>Second point</li></ul>"
            echo "<table border=1><tr><th>Name</th><th>Value</th></tr><tr><td>Alpha</td><td>$s</td></tr></table>"
            echo '<p dir="rtl">שלום עולם — مرحبا بالعالم</p>'
        done
        echo '</body></html>'
    } >"$html"
    {
        echo "Item,Quantity,Price,Total,Note"
        for ((r = 1; r <= 3000; r++)); do echo "Item $r,$r,$((r % 97)).25,$((r * 3)),note for row $r"; done
    } >"$csv"
    "$soffice" --headless --norestore "$profile" --convert-to "docx:MS Word 2007 XML" --outdir "$work/docs" "$html" >/dev/null 2>&1
    "$soffice" --headless --norestore "$profile" --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir "$work/docs" "$csv" >/dev/null 2>&1
    # A deck of 20 slides, each with a title, a text box and a shape.
    python3 - "$work/docs/deck.pptx" <<'EOF'
import sys, zipfile
ns = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def box(i, x, y, w, h, text, fill=None):
    f = f'<a:solidFill><a:srgbClr val="{fill}"/></a:solidFill>' if fill else ''
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{i}" name="s{i}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
            f'<a:xfrm><a:off x="{x*12700}" y="{y*12700}"/><a:ext cx="{w*12700}" cy="{h*12700}"/></a:xfrm>'
            f'<a:prstGeom prst="rect"/>{f}</p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr sz="2400"/>'
            f'<a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp>')
n = 20
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
               + ''.join(f'<Override PartName="/ppt/slides/slide{k}.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>' for k in range(1, n + 1))
               + '</Types>')
    z.writestr('_rels/.rels', f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="r1" Type="{rel}officeDocument" Target="ppt/presentation.xml"/></Relationships>')
    z.writestr('ppt/presentation.xml', f'<?xml version="1.0"?><p:presentation {ns}><p:sldIdLst>'
               + ''.join(f'<p:sldId id="{255 + k}" r:id="rS{k}"/>' for k in range(1, n + 1))
               + '</p:sldIdLst><p:sldSz cx="9144000" cy="5143500"/></p:presentation>')
    z.writestr('ppt/_rels/presentation.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               + ''.join(f'<Relationship Id="rS{k}" Type="{rel}slide" Target="slides/slide{k}.xml"/>' for k in range(1, n + 1))
               + '</Relationships>')
    for k in range(1, n + 1):
        shapes = box(2, 40, 20, 640, 60, f'Slide {k}') + box(3, 40, 100, 300, 200, 'Text box body') + box(4, 400, 120, 200, 120, '', 'FF8000')
        z.writestr(f'ppt/slides/slide{k}.xml', f'<?xml version="1.0"?><p:sld {ns}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>'
                   f'<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{shapes}</p:spTree></p:cSld></p:sld>')
EOF
}

# Long files written by the Python libraries (Debian's python3-openpyxl and
# python3-docx), with a fixed seed so every run gets the same files.
make_long_documents() {
    local py=/usr/bin/python3
    [[ -x $py ]] || py=python3
    "$py" - "$work/docs" <<'EOF'
import datetime, os, random, sys
import docx, openpyxl
out = sys.argv[1]
words = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november "
         "oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu").split()
def sentence(rng, n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize()
def workbook(rows, name):
    rng = random.Random(30)
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Orders")
    ws.append(["Order", "Customer", "Date", "Quantity", "Price", "Total", "Status", "Note"])
    start = datetime.date(2024, 1, 1)
    for r in range(1, rows + 1):
        q = rng.randint(1, 500)
        p = round(rng.uniform(0.5, 999), 2)
        note = sentence(rng, rng.randint(2, 14)) if r % 3 else ""
        ws.append([f"SO-{r:06d}", f"{rng.choice(words).title()} {rng.choice(words).title()} Ltd",
                   start + datetime.timedelta(days=r % 900), q, p, round(q * p, 2),
                   rng.choice(["open", "shipped", "paid", "returned"]), note])
    wb.save(os.path.join(out, name))
def document(sections, name):
    # Each section: headings, long paragraphs with bold and italic runs, a
    # bulleted list and a bordered table; 35 sections make 54 pages.
    rng = random.Random(30)
    d = docx.Document()
    for s in range(1, sections + 1):
        d.add_heading(f"Section {s}: {sentence(rng, 3)}", level=1)
        for k in range(4):
            para = d.add_paragraph(sentence(rng, rng.randint(40, 90)) + ".")
            if k == 1:
                para.add_run(" Bold words follow here.").bold = True
                para.add_run(" And italic ones.").italic = True
        d.add_heading(f"Details {s}", level=2)
        for k in range(3):
            d.add_paragraph(sentence(rng, rng.randint(5, 12)), style="List Bullet")
        t = d.add_table(rows=1, cols=4)
        t.style = "Table Grid"
        for i, h in enumerate(["Item", "Quantity", "Price", "Remark"]):
            t.rows[0].cells[i].text = h
        for i in range(5):
            c = t.add_row().cells
            c[0].text = rng.choice(words).title()
            c[1].text = str(rng.randint(1, 99))
            c[2].text = f"{rng.uniform(1, 500):.2f}"
            c[3].text = sentence(rng, rng.randint(3, 10))
        d.add_paragraph(sentence(rng, rng.randint(30, 60)) + ".")
    d.save(os.path.join(out, name))
workbook(1000, "rows-1000.xlsx")
workbook(5000, "rows-5000.xlsx")
workbook(20000, "rows-20000.xlsx")
document(35, "pages-54.docx")
document(175, "pages-273.docx")
EOF
}

# Wall-clock seconds of one run of a command.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
lower() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

if (($# > 0)); then
    docs=("$@")
else
    make_documents
    make_long_documents
    docs=("$work/docs/report.docx" "$work/docs/table.xlsx" "$work/docs/deck.pptx"
          "$work/docs/rows-1000.xlsx" "$work/docs/rows-5000.xlsx" "$work/docs/rows-20000.xlsx"
          "$work/docs/pages-54.docx" "$work/docs/pages-273.docx")
fi

# One conversion first, so the suite's timed runs find its profile made.
"$soffice" --headless --norestore "$profile" --convert-to pdf --outdir "$work/warm" "${docs[0]}" >/dev/null 2>&1 || true

echo "best of $runs runs each, ours and the suite in turns, one process per conversion, niceness $(nice), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %6s %6s %10s %10s %9s\n' document pages peer ours soffice speed-up
for doc in "${docs[@]}"; do
    [[ -f $doc ]] || { echo "office_worker: no such file: $doc" >&2; exit 1; }
    name=$(basename -- "$doc")
    abs=$(cd "$(dirname -- "$doc")" && pwd)/$name
    ours="" peer=""
    for ((i = 0; i < runs; i++)); do
        ours=$(lower "$(seconds "$worker" --office-worker "$abs" "$work/ours.pdf")" "$ours")
        peer=$(lower "$(seconds "$soffice" --headless --norestore "$profile" --convert-to pdf --outdir "$work/peer" "$abs")" "$peer")
    done
    [[ -s $work/ours.pdf ]] || { echo "office_worker: the worker wrote no PDF for $name" >&2; exit 1; }
    [[ -s $work/peer/${name%.*}.pdf ]] || { echo "office_worker: soffice wrote no PDF for $name" >&2; exit 1; }
    pages=$(pdfinfo "$work/ours.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    peer_pages=$(pdfinfo "$work/peer/${name%.*}.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }')
    awk -v n="$name" -v p="${pages:-?}" -v q="${peer_pages:-?}" -v a="$ours" -v b="$peer" \
        'BEGIN { r = b / a; printf "%-16s %6s %6s %9.3fs %9.3fs %8.1fx%s%s\n", n, p, q, a, b, r, (r >= 10 ? "" : "  (below 10x)"), (p == q ? "" : "  (pages differ)") }'
done
