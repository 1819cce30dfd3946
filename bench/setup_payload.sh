#!/bin/sh
# The setup program's payload decode (goal: 1000 ms wall on 8 cores): its
# streams decoded in-process one after the other and side by side on
# threads, against xz itself decoding the same streams; and, for the choice
# of settings, the same files as 4 MiB blocks (the same filters and
# dictionary) with their size and xz's threaded decode.
#   bench/setup_payload.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-5}
driver=$build/tests/setup_payload/zk_bench_setup_payload
streams=$build/generated/setup/payload
if [ ! -x "$driver" ]; then
    echo "setup_payload.sh: $driver not found; build the target zk_bench_setup_payload first" >&2
    exit 1
fi
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); best of $rounds rounds"
"$driver" "$rounds"

now_ms() { date +%s%3N; }
cpu_of() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", ($1 + $2) * 1000 }'; }
best_wall() {
    best=""
    for i in $(seq "$rounds"); do
        start=$(now_ms)
        "$@"
        took=$(( $(now_ms) - start ))
        if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}
one_by_one() { for s in "$1"/*.xz; do xz -d -T1 -c "$s" >/dev/null; done; }
side_by_side() { for s in "$1"/*.xz; do xz -d -T0 -c "$s" >/dev/null & done; wait; }

echo "xz -d, one after the other: wall $(best_wall one_by_one "$streams") ms, CPU $(cpu_of sh -c "for s in $streams/*.xz; do xz -d -c \$s; done") ms"
echo "xz -d, side by side:        wall $(best_wall side_by_side "$streams") ms"

blocks=$(mktemp -d)
trap 'rm -rf "$blocks"' EXIT
for s in "$streams"/*.xz; do
    f=${s%.xz}
    xz --format=xz --x86 --lzma2=preset=6,dict=64MiB --check=crc64 --block-size=4MiB -T2 -c "$f" >"$blocks/${f##*/}.xz"
done
one=$(cat "$streams"/*.xz | wc -c)
four=$(cat "$blocks"/*.xz | wc -c)
echo "as 4 MiB blocks: $four bytes against $one ($(awk -v a="$four" -v b="$one" 'BEGIN { printf "%.3f", a / b }')x);" \
     "xz -d -T0 side by side: wall $(best_wall side_by_side "$blocks") ms"
echo "goal: ours side by side within 1000 ms wall on 8 cores; the install itself: bench/setup_install.sh (goal 2000 ms)"
