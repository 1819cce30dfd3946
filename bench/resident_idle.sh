#!/bin/bash
# The resident process at rest under a private Xvfb and session bus: how
# often each of its threads wakes up over IDLE seconds (60 unless given)
# while nobody touches the pointer or the keyboard, read from the
# voluntary context switches in /proc/PID/task/*/status: a thread goes to
# sleep once for every time it was woken. Involuntary switches happen only
# to a thread already awake (taken off a busy core), so they are printed
# beside it and not counted as wake-ups.
# Goal: no wake-up while nothing happens, apart from the drag sensor's
# reinstallation once a minute. The standby overlay (a process of its own)
# is printed beside it for information.
#   bench/resident_idle.sh [BUILD_FOLDER] [IDLE_SECONDS]
set -euo pipefail

build=${1:-build}
idle=${2:-60}
. "$(dirname "${BASH_SOURCE[0]}")/resident_session.sh"
start_resident
# Settled: the standby is up and the threads sleep.
sleep 5
standby=$(pgrep -P "$daemon" | head -n1 || true)

# "TID NAME VOLUNTARY INVOLUNTARY" for every thread of the process.
switches() {
    local t
    for t in /proc/"$1"/task/*; do
        awk -v tid="${t##*/}" -v name="$(cat "$t/comm" 2>/dev/null)" \
            '/^voluntary_ctxt_switches:/ { v = $2 } /^nonvoluntary_ctxt_switches:/ { n = $2 }
             END { print tid, name, v, n }' "$t/status" 2>/dev/null
    done
}
switches "$daemon" >"$work/before"
[ -n "$standby" ] && switches "$standby" >"$work/standby.before"
sleep "$idle"
switches "$daemon" >"$work/after"
[ -n "$standby" ] && switches "$standby" >"$work/standby.after"

# Prints one line per thread and the total; a thread started meanwhile counts from 0.
report() {
    awk 'NR == FNR { was[$1] = $3; pre[$1] = $4; next }
         { d = $3 - was[$1]; p = $4 - pre[$1]; total += d; ptotal += p
           printf "  thread %-7s %-16s %6d wake-ups %6d preempted\n", $1, $2, d, p }
         END { printf "  total %30d wake-ups %6d preempted\n", total, ptotal }' "$1" "$2"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "idle resident over $idle s (context switches per thread; goal: none but the sensor's reinstallation every 60 s):"
report "$work/before" "$work/after"
sensor=$(awk 'NR == FNR { was[$1] = $3; next } $2 == "zk-sensor" { d += $3 - was[$1] } END { print d + 0 }' \
    "$work/before" "$work/after")
others=$(awk 'NR == FNR { was[$1] = $3; next } $2 != "zk-sensor" { d += $3 - was[$1] } END { print d + 0 }' \
    "$work/before" "$work/after")
echo "idle resident: $others wake-ups outside the sensor thread in $idle s (goal 0), $sensor in the sensor thread (its reinstallation, goal: once a minute)"
if [ -n "$standby" ]; then
    echo "standby overlay beside it (information):"
    report "$work/standby.before" "$work/standby.after"
fi
