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
cmake --build "$build" --target zentaruko zk_fake_file_manager >/dev/null
prog=$(realpath "$build/bin/zentaruko")
fm=$(realpath "$build/tests/resident/zk_fake_file_manager")
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "${ZK_BENCH_KEEP:-}" ] && cp "$log" "$ZK_BENCH_KEEP" 2>/dev/null; rm -rf -- "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
export XDG_SESSION_TYPE=x11 ZENTARUKO_TIMING=1
unset SUDO_UID PKEXEC_UID
mkdir -p "$XDG_CONFIG_HOME/zentaruko" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
pids+=($(head -n1 "$work/bus.pid"))
log="$XDG_STATE_HOME/zentaruko/zentaruko.log"
printf 'version = 2\ncheck_updates = false\n\n[trigger]\nmode = "drag_start"\n' >"$XDG_CONFIG_HOME/zentaruko/settings.toml"

"$fm" 100 100 1700 900 2>/dev/null &
pids+=($!)
"$prog" >/dev/null 2>&1 &
daemon=$!
pids+=($daemon)
started=$(date +%s)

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
