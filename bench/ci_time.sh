#!/bin/sh
# What CI spends on a fresh machine: `tools/setup` (configure and build
# everything) and `tools/test` (every test) from a fresh copy of the
# committed tree, on two cores, with ccache off. Prints the wall time and
# the CPU time of each step and the machine's load before and after, since
# on a shared machine other work stretches the wall time.
#   bench/ci_time.sh [COMMIT] [CPUS] [TARGET...]  (defaults: HEAD, the last two cores)
# With targets, a sample instead: only those targets are configured and
# built (no packages, no tests), for a before-and-after of a build change
# where a whole run does not fit; ZK_CMAKE_ARGS adds configure options.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
commit=${1:-HEAD}
last=$(($(getconf _NPROCESSORS_ONLN) - 1))
cpus=${2:-$((last - 1)),$last}
[ $# -gt 2 ] && shift 2 || set --
for tool in taskset git /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "ci_time.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git -C "$src" archive "$commit" | tar -x -C "$work"
# The MCP test peer's packages as setup would install them, when this
# checkout has them: the figure is then the build's, not the download's.
peer=tests/mcp_peer
if [ -d "$src/$peer/node_modules" ] && cmp -s "$src/$peer/package-lock.json" "$work/$peer/package-lock.json"; then
    cp -a "$src/$peer/node_modules" "$work/$peer/"
fi

export CCACHE_DISABLE=1
echo "commit $(git -C "$src" rev-parse --short "$commit"), cores $cpus, ccache off"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN) cores"

step() { # name command...
    name=$1
    shift
    status=0
    /usr/bin/time -f "%e %U %S" -o "$work/$name.time" taskset -c "$cpus" "$@" >"$work/$name.log" 2>&1 || status=$?
    # A test that fails on a busy machine still leaves the run's figures.
    if [ "$status" -ne 0 ] && [ "$name" != test ]; then
        echo "ci_time.sh: $name failed; its last lines:" >&2
        tail -n 30 "$work/$name.log" >&2
        exit 1
    fi
    # time puts a line about a failed command before the figures.
    tail -n 1 "$work/$name.time" >"$work/$name.last"
    read -r wall user sys <"$work/$name.last"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" \
        'BEGIN { printf "%-6s %6.1f min wall, %6.1f CPU-min (user %.1f, system %.1f)\n", n, w / 60, (u + s) / 60, u / 60, s / 60 }'
    echo "$wall" >>"$work/walls"
}

cd "$work"
if [ $# -gt 0 ]; then
    echo "sample: $*${ZK_CMAKE_ARGS:+ (${ZK_CMAKE_ARGS})}"
    # shellcheck disable=SC2086
    step config cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${ZK_CMAKE_ARGS:-}
    step build cmake --build build -j 2 --target "$@"
    awk '{ t += $1 } END { printf "total  %6.1f min wall\n", t / 60 }' "$work/walls"
    exit 0
fi
step setup tools/setup
step test tools/test
awk '{ t += $1 } END { printf "total  %6.1f min wall\n", t / 60 }' "$work/walls"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
grep -E "tests passed|tests failed" "$work/test.log" || true
if grep -q "The following tests FAILED" "$work/test.log"; then
    sed -n '/The following tests FAILED/,$p' "$work/test.log"
    # What each failed test printed, for telling a slow machine from a fault.
    grep -B2 -A40 -E "^\[  FAILED  \]|Failure$" "$work/test.log" | head -n 200
    exit 1
fi
