#!/bin/bash
# The shipped `zentaruko edit TOOL FILES` under a private Xvfb, on a 24 MP
# photo (6000 x 4000 JPEG; the collage gets it twice):
#  - per picture editor, the process start to the first shown frame that
#    draws the picture (the editor's "picture shown" line, its log time stamp
#    against the start) and the peak memory at open (VmHWM once the picture
#    is shown and the start-up readers are done); goal 150 MB;
#  - an editor's first start without the capability cache against a later
#    start (the same editor, the cache left by the run before), interleaved;
#    goal: the first within 1.5 x the later.
# Medians of ROUNDS runs, printed with the machine's load and the renderer.
#   bench/editor_start.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail

build=${1:-build}
rounds=${2:-7}
prog=$build/bin/zentaruko
[ -x "$prog" ] || { echo "editor_start.sh: $prog not found; build zentaruko" >&2; exit 1; }
prog=$(realpath "$prog")
. "$(dirname "$0")/window_session.sh"
log="$XDG_STATE_HOME/zentaruko/zentaruko.log"
cache="$XDG_STATE_HOME/zentaruko/tools.cache"
photo="$work/photo.jpg"
ffmpeg -v error -f lavfi -i testsrc2=size=6000x4000 -frames:v 1 -q:v 3 "$photo"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }
lines() { [ -f "$log" ] && wc -l <"$log" || echo 0; }
# The wall-clock milliseconds of the first timing line LABEL after line $1.
stamp_of() { tail -n +"$1" "$log" 2>/dev/null | sed -n "s/^\[\([0-9]*\)\.\([0-9]*\)\] +[0-9]* ms: $2\$/\1\2/p" | head -n1; }

# One open: "MS KIB" (-1 when the picture never showed within 30 s).
pid=
open_round() { # tool files...
    local from t0 shown="" hwm
    from=$(($(lines) + 1))
    t0=$(date +%s%3N)
    "$prog" edit "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 3000); do
        shown=$(stamp_of "$from" "picture shown")
        [ -n "$shown" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    # The readers that start with the window (fonts, probes) have their time.
    sleep 0.7
    hwm=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null || echo 0)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    if [ -n "$shown" ]; then echo "$((shown - t0)) ${hwm:-0}"; else echo "-1 ${hwm:-0}"; fi
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $rounds runs under Xvfb (OpenGL through Mesa)"
"$prog" edit crop "$photo" >/dev/null 2>&1 & pid=$!; sleep 3; kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
printf '%-12s %9s %10s %7s\n' "editor" "ms" "peak MiB" "goal"
for tool in crop redact annotate background collage photo resize; do
    files=("$photo")
    [ "$tool" = collage ] && files=("$photo" "$photo")
    rows=$(for _ in $(seq "$rounds"); do open_round "$tool" "${files[@]}"; done)
    t=$(awk '{ print $1 }' <<<"$rows" | median)
    m=$(awk '{ print $2 }' <<<"$rows" | median)
    printf '%-12s %9s %10s %7s\n' "$tool" "$t" "$(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="$m" 'BEGIN { printf "%.2f", k * 1024 / 150e6 }')"
done

first_rows=""
later_rows=""
for _ in $(seq "$rounds"); do
    rm -f "$cache"
    first_rows+="$(open_round crop "$photo")"$'\n'
    later_rows+="$(open_round crop "$photo")"$'\n'
done
first=$(awk 'NF { print $1 }' <<<"$first_rows" | median)
later=$(awk 'NF { print $1 }' <<<"$later_rows" | median)
printf 'edit crop, first start without the capability cache %s ms, later start %s ms: %s x (goal 1.5)\n' \
    "$first" "$later" "$(awk -v a="$first" -v b="$later" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "?" }')"
