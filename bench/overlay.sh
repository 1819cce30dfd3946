#!/bin/bash
# The overlay window under a private Xvfb, in English and in Japanese:
#  - standby: from the hand-off line read to the first frame presented at
#    the new place (goal <= 50 ms);
#  - cold --at: from process start to the first frame presented (goal
#    <= 400 ms), the loader's share measured by a run that stops in main;
#  - the peak resident memory of a cold --at run.
# Medians of ROUNDS runs, printed with the machine's load.
#   bench/overlay.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail

build=${1:-build}
rounds=${2:-9}
cmake --build "$build" --target overlay_run >/dev/null
prog=$(realpath "$build/tests/ui_overlay/overlay_run")
work=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf -- "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
export XDG_CACHE_HOME="$work/home/.cache" ZENTARUKO_TIMING=1
mkdir -p "$XDG_CONFIG_HOME/zentaruko" "$XDG_STATE_HOME"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }
# The milliseconds of a timing line "+N ms: LABEL" in a file.
ms_of() { sed -n "s/^+\([0-9]*\) ms: $2\$/\1/p" "$1" | head -n1; }
wait_line() {
    for _ in $(seq 400); do grep -q "ms: $2\$" "$1" 2>/dev/null && return 0; sleep 0.01; done
    return 1
}
ms_now() { date +%s%3N; }

standby_round() {
    local fifo="$work/fifo" err="$work/standby.err"
    rm -f "$fifo" "$err" && mkfifo "$fifo"
    "$prog" --standby <"$fifo" 2>"$err" &
    local pid=$!
    exec 4>"$fifo"
    wait_line "$err" "first frame"
    sleep 0.3
    echo "900 500" >&4
    exec 4>&-
    wait_line "$err" "wheel shown"
    wait "$pid" || true
    echo $(($(ms_of "$err" "wheel shown") - $(ms_of "$err" "hand-off line read")))
}

cold_round() {
    local err="$work/cold.err"
    /usr/bin/time -v "$prog" --at 960 540 2>"$err" >/dev/null
    echo "$(ms_of "$err" "wheel shown") $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$err")"
}

loader_round() {
    local t0 t1
    t0=$(ms_now)
    "$prog" --ring - 2>/dev/null || true
    t1=$(ms_now)
    echo $((t1 - t0))
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $rounds runs under Xvfb"
loader=$(for _ in $(seq "$rounds"); do loader_round; done | median)
for lang in en ja; do
    echo "language = \"$lang\"" >"$XDG_CONFIG_HOME/zentaruko/settings.toml"
    standby=$(for _ in $(seq "$rounds"); do standby_round; done | median)
    cold_rows=$(for _ in $(seq "$rounds"); do cold_round; done)
    cold=$(awk '{ print $1 }' <<<"$cold_rows" | median)
    rss=$(awk '{ print $2 }' <<<"$cold_rows" | median)
    total=$((cold + loader))
    printf '%s: standby hand-off to shown %s ms (goal 50, ratio %s); cold --at to shown %s ms (%s in the program + %s to main; goal 400, ratio %s); peak memory %s MiB\n' \
        "$lang" "$standby" "$(awk -v a="$standby" 'BEGIN { printf "%.2f", a / 50 }')" "$total" "$cold" "$loader" \
        "$(awk -v a="$total" 'BEGIN { printf "%.2f", a / 400 }')" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
done
