#!/bin/sh
# Start to exit of `zentaruko-cli version` and `zentaruko-cli ops photo.png`
# against `qpdf --version`, all single-threaded, whole-process medians
# (hyperfine, 30 runs after 5 warm-up runs; a plain loop of 30 without it)
# and peak memory; prints ours / qpdf's (below 1: we are quicker or smaller)
# and how many shared libraries the program file loads.
#   bench/startup.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
ours=$build/bin/zentaruko-cli
if [ ! -x "$ours" ]; then
    echo "startup.sh: $ours not found; build the target zentaruko-cli first" >&2
    exit 1
fi
command -v qpdf >/dev/null 2>&1 || { echo "startup.sh: qpdf is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median_ms() { # command...
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N -w 5 -r 30 --export-json "$work/h.json" "$*" >/dev/null 2>&1
        python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$work/h.json"
    else
        start=$(date +%s.%N)
        i=0
        while [ $i -lt 30 ]; do "$@" >/dev/null 2>&1; i=$((i + 1)); done
        end=$(date +%s.%N)
        awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) * 1000 / 30 }'
    fi
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { awk -v o="$1" -v p="$2" 'BEGIN { if (p > 0) printf "%.2f", o / p; else printf "-" }'; }

export XDG_STATE_HOME="$work/state" HOME="$work/home"
ffmpeg -v error -f lavfi -i testsrc2=size=640x480 -frames:v 1 "$work/photo.png"
"$ours" tools >/dev/null  # the capability cache, as any later run finds it

t_qpdf=$(median_ms qpdf --version)
t_ours=$(median_ms "$ours" version)
t_ops=$(median_ms "$ours" ops "$work/photo.png")
m_qpdf=$(peak_kib qpdf --version)
m_ours=$(peak_kib "$ours" version)
m_ops=$(peak_kib "$ours" ops "$work/photo.png")
libs=$(ldd "$ours" | wc -l)
printf '%-32s %10s %10s %7s\n' "" ours qpdf ratio
printf '%-32s %10.2f %10.2f %7s\n' "version, start to exit, ms" "$t_ours" "$t_qpdf" "$(ratio "$t_ours" "$t_qpdf")"
printf '%-32s %10.2f %10.2f %7s\n' "ops photo.png, start to exit, ms" "$t_ops" "$t_qpdf" "$(ratio "$t_ops" "$t_qpdf")"
printf '%-32s %10s %10s %7s\n' "version, peak memory, KiB" "$m_ours" "$m_qpdf" "$(ratio "$m_ours" "$m_qpdf")"
printf '%-32s %10s %10s %7s\n' "ops photo.png, peak memory, KiB" "$m_ops" "$m_qpdf" "$(ratio "$m_ops" "$m_qpdf")"
printf '%-32s %10s\n' "shared libraries" "$libs"
