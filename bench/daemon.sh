#!/bin/bash
# The resident process under a private Xvfb and session bus, dragging from
# a stand-in file manager with xdotool:
#  - from the drag event reaching the resident loop (its log line) to the
#    standby's first frame presented at the pointer ("wheel shown"), median
#    over DRAGS drags (goal <= 80 ms);
#  - the memory at rest a minute after the start (goal <= 30 MB): the
#    resident process together with the standby wheel it keeps started (its
#    child processes), as resident sizes (VmRSS) summed, and as proportional
#    sizes (Pss, shared pages divided among the processes that map them),
#    with each process's own VmRSS beside.
# Prints both with the machine's load; ZK_BENCH_KEEP=FILE keeps the log.
#   bench/daemon.sh [BUILD_FOLDER] [DRAGS]
set -euo pipefail

build=${1:-build}
drags=${2:-20}
export ZENTARUKO_TIMING=1
ZK_BENCH_TARGETS=zk_fake_file_manager
. "$(dirname "${BASH_SOURCE[0]}")/resident_session.sh"
fm=$(realpath "$build/tests/resident/zk_fake_file_manager")

"$fm" 100 100 1700 900 2>/dev/null &
pids+=($!)
started=$(date +%s)
start_resident

count() {
    local n
    n=$(grep -c -- "$1" "$log" 2>/dev/null || true)
    echo "${n:-0}"
}
wait_count() { # text, count
    for _ in $(seq 3000); do [ "$(count "$1")" -ge "$2" ] && return 0; sleep 0.01; done
    return 1
}
# The stamp of the N-th line holding the text, in milliseconds.
stamp_ms() { grep -- "$1" "$log" | sed -n "$2p" | sed 's/^\[\([0-9]*\)\.\([0-9]*\)\].*/\1\2/'; }

wait_count "daemon ready" 1
frames=0
times=()
for i in $(seq "$drags"); do
    # A fresh standby has drawn its first frame off screen.
    wait_count "ms: first frame" $((frames + 1))
    frames=$(count "ms: first frame")
    sleep 0.3
    x=$((300 + (i % 5) * 200)) y=$((300 + (i % 3) * 150))
    xdotool mousemove "$x" "$y" sleep 0.05 mousedown 1 sleep 0.05 mousemove_relative 30 0
    wait_count "ms: wheel shown$" "$i"
    xdotool mouseup 1
    event=$(stamp_ms "opens wheel: true" "$i")
    shown=$(stamp_ms "ms: wheel shown$" "$i")
    times+=($((shown - event)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')

# At rest, a minute after the start.
rest=$((started + 60 - $(date +%s)))
[ "$rest" -gt 0 ] && sleep "$rest"
# The resident process and every process under it (the standby wheel).
tree() { # pid
    echo "$1"
    for c in $(ps -o pid= --ppid "$1"); do tree "$c"; done
}
kib() { awk -v f="$1:" '$1 == f { v = $2 } END { print v + 0 }' "$2" 2>/dev/null || echo 0; }
rss=0 pss=0 parts=
for p in $(tree "$daemon"); do
    # Ended but not yet reaped: no command line, no memory.
    [ -n "$(tr -d '\0' <"/proc/$p/cmdline" 2>/dev/null)" ] || continue
    r=$(kib VmRSS "/proc/$p/status")
    rss=$((rss + r))
    pss=$((pss + $(kib Pss "/proc/$p/smaps_rollup")))
    mapfile -d '' argv <"/proc/$p/cmdline" || true
    name=$(basename -- "${argv[0]:-?}")
    [ "${#argv[@]}" -gt 1 ] && name="$name ${argv[*]:1}"
    parts="$parts [$name] $((r / 1024)) MB;"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "drag event to wheel shown at the pointer, median of $drags: ${median} ms (goal 80 ms, ratio $(awk -v m="$median" 'BEGIN { printf "%.2f", m / 80 }'))"
echo "processes at rest (VmRSS each):$parts"
echo "memory at rest a minute after start, resident process with its standby wheel: VmRSS sum $((rss / 1024)) MB (goal 30 MB, ratio $(awk -v k="$rss" 'BEGIN { printf "%.2f", k / 1024 / 30 }')), Pss sum $((pss / 1024)) MB (ratio $(awk -v k="$pss" 'BEGIN { printf "%.2f", k / 1024 / 30 }'))"
