#!/bin/bash
# The wheel of the shipped `zentaruko` under a private Xvfb, in English and
# in Japanese, each figure against its goal:
#  - cold: `zentaruko overlay --at X Y` (what a drag meets when the standby
#    is stale or dead) from the process start to the wheel shown, by the
#    overlay's own "wheel shown" line (its log time stamp against the start)
#    and by the screen (zk_bench_screen_watch: the first change of the
#    pixels under the wheel's centre); goal 400 ms;
#  - standby: from the hand-off line written to the wheel shown, by the
#    timing lines ("hand-off line read" to "wheel shown") and by the screen;
#    goal 50 ms;
#  - the waiting standby's resident memory and threads; goal 60 MB;
#  - the timing lines of one cold start, to see where the time goes.
# Without a capability cache the first cold start probes FFmpeg; the rounds
# after it find the cache, as a user's machine does. Medians of ROUNDS runs,
# printed with the machine's load.
#   bench/overlay.sh [BUILD_FOLDER] [ROUNDS]
set -euo pipefail

build=${1:-build}
rounds=${2:-9}
prog=$build/bin/zentaruko
watch=$build/tests/ui_overlay/zk_bench_screen_watch
for p in "$prog" "$watch"; do
    [ -x "$p" ] || { echo "overlay.sh: $p not found; build zentaruko and zk_bench_screen_watch" >&2; exit 1; }
done
prog=$(realpath "$prog")
watch=$(realpath "$watch")
. "$(dirname "$0")/window_session.sh"
log="$XDG_STATE_HOME/zentaruko/zentaruko.log"
export ZENTARUKO_TIMING=1

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "?" || a < 0) print "?"; else printf "%.2f", a / b }'; }
ms_now() { date +%s%3N; }
# The milliseconds of a timing line "+N ms: LABEL" in a file.
ms_of() { sed -n "s/^+\([0-9]*\) ms: $2\$/\1/p" "$1" | head -n1; }
# The wall-clock milliseconds of the first log line "[S.MMM] +N ms: LABEL" after line $2.
stamp_of() { tail -n +"$2" "$log" | sed -n "s/^\[\([0-9]*\)\.\([0-9]*\)\] +[0-9]* ms: $3\$/\1\2/p" | head -n1; }
lines() { [ -f "$log" ] && wc -l <"$log" || echo 0; }
wait_line() {
    for _ in $(seq 500); do grep -q "ms: $2\$" "$1" 2>/dev/null && return 0; sleep 0.01; done
    return 1
}

# Cold: by the log's time stamp, then by the screen.
cold_round() {
    local from t0 shown screen
    from=$(($(lines) + 1))
    t0=$(ms_now)
    "$prog" overlay --at 960 540 2>/dev/null
    shown=$(stamp_of x "$from" "wheel shown")
    screen=$("$watch" 960 540 40 5000 "$prog" overlay --at 960 540 2>/dev/null)
    echo "$((shown - t0)) $screen"
}

# Standby: started on a FIFO, measured once it waits, then handed a line.
standby_round() {
    local fifo="$work/fifo" err="$work/standby.err" pid rss threads screen
    rm -f "$fifo" "$err" && mkfifo "$fifo"
    "$prog" overlay --standby <"$fifo" 2>"$err" &
    pid=$!
    exec 4>"$fifo"
    wait_line "$err" "first frame"
    sleep 0.5
    rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")
    threads=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$pid/status")
    screen=$("$watch" 960 540 40 5000 sh -c 'echo "960 540" >&4')
    exec 4>&-
    wait_line "$err" "wheel shown"
    wait "$pid" || true
    echo "$(($(ms_of "$err" "wheel shown") - $(ms_of "$err" "hand-off line read"))) $screen $rss $threads"
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $rounds runs under Xvfb (OpenGL through Mesa)"
for lang in en ja; do
    echo "language = \"$lang\"" >"$XDG_CONFIG_HOME/zentaruko/settings.toml"
    rm -f "$XDG_STATE_HOME/zentaruko/tools.cache"
    # One start without the capability cache, its timing lines shown.
    "$prog" overlay --at 960 540 2>"$work/first.err" >/dev/null
    echo "$lang, first start (no capability cache):"
    sed -n 's/^+/    +/p' "$work/first.err"
    cold_rows=$(for _ in $(seq "$rounds"); do cold_round; done)
    standby_rows=$(for _ in $(seq "$rounds"); do standby_round; done)
    cold_log=$(awk '{ print $1 }' <<<"$cold_rows" | median)
    cold_screen=$(awk '{ print $2 }' <<<"$cold_rows" | median)
    standby_log=$(awk '{ print $1 }' <<<"$standby_rows" | median)
    standby_screen=$(awk '{ print $2 }' <<<"$standby_rows" | median)
    rss=$(awk '{ print $3 }' <<<"$standby_rows" | median)
    threads=$(awk '{ print $4 }' <<<"$standby_rows" | median)
    printf '%s: cold --at to shown %s ms by the log, %s ms on the screen (goal 400, ratios %s, %s)\n' "$lang" \
        "$cold_log" "$cold_screen" "$(ratio "$cold_log" 400)" "$(ratio "$cold_screen" 400)"
    printf '%s: standby hand-off to shown %s ms by the log, %s ms on the screen (goal 50, ratios %s, %s)\n' "$lang" \
        "$standby_log" "$standby_screen" "$(ratio "$standby_log" 50)" "$(ratio "$standby_screen" 50)"
    printf '%s: waiting standby %s MiB resident, %s threads (goal 60 MB, ratio %s)\n' "$lang" \
        "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" "$threads" \
        "$(awk -v k="$rss" 'BEGIN { printf "%.2f", k * 1024 / 60e6 }')"
done
