#!/usr/bin/env bash
# Reading a 100,000-row XLSX: our reader against an office suite turning the
# same file into CSV. Prints both times and the ratio. Not part of CI.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/build-bench-sheet}
rows=${ROWS:-100000}
soffice=$(command -v soffice || true)
[ -n "$soffice" ] || { echo "sheet_read: soffice is not installed" >&2; exit 1; }

[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" zk_sheet_bench >/dev/null
tool="$build/tests/sheet/zk_sheet_bench"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
"$tool" make "$work/rows.xlsx" "$rows"

best=""
for _ in 1 2 3; do
    t=$("$tool" read "$work/rows.xlsx")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
done

profile="-env:UserInstallation=file://$work/profile"
# One run to create the profile, so the timed run measures the conversion.
"$soffice" --headless --norestore "$profile" --convert-to csv --outdir "$work/warm" "$work/rows.xlsx" >/dev/null 2>&1 || true
start=$(date +%s.%N)
"$soffice" --headless --norestore "$profile" --convert-to csv --outdir "$work/out" "$work/rows.xlsx" >/dev/null 2>&1
end=$(date +%s.%N)
peer=$(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.3f", e-s}')
[ -s "$work/out/rows.csv" ] || { echo "sheet_read: the office suite wrote no CSV" >&2; exit 1; }

echo "rows: $rows"
echo "zentaruko read_workbook: ${best}s (best of 3)"
echo "soffice --convert-to csv: ${peer}s"
awk -v a="$best" -v b="$peer" 'BEGIN{printf "ratio (ours / soffice): %.3f\n", a/b}'
