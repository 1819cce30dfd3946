#!/bin/sh
# The tool server's first answers against the end of a `zentaruko-cli
# version` run, all started the same way and interleaved (median of ROUNDS
# each): start to the initialize answer, start to the first tools/list
# answer (also when the client asks server/discover first), and the peak
# memory of a session that lists its tools and ends against that of the
# version run. Goals: initialize within 2x a version run, tools/list within 3x.
#   bench/mcp_start.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-40}
cli=$build/bin/zentaruko-cli
[ -x "$cli" ] || { echo "mcp_start.sh: $cli not found; build the target zentaruko-cli first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds each, interleaved"
python3 - "$cli" "$rounds" <<'PY'
import json, statistics, subprocess, sys, time
cli, rounds = sys.argv[1], int(sys.argv[2])
INIT = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "b", "version": "1"}}}
META = {"_meta": {"io.modelcontextprotocol/protocolVersion": "2026-07-28", "io.modelcontextprotocol/clientCapabilities": {}}}
DISCOVER = {"jsonrpc": "2.0", "id": 1, "method": "server/discover", "params": META}
LIST_OLD = {"jsonrpc": "2.0", "id": 2, "method": "tools/list"}
LIST_NEW = {"jsonrpc": "2.0", "id": 2, "method": "tools/list", "params": META}

def version():
    t = time.perf_counter()
    subprocess.run([cli, "version"], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

def session(first, second):
    t = time.perf_counter()
    p = subprocess.Popen([cli, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    p.stdin.write((json.dumps(first) + "\n").encode()); p.stdin.flush()
    p.stdout.readline(); a = time.perf_counter() - t
    p.stdin.write((json.dumps(second) + "\n").encode()); p.stdin.flush()
    p.stdout.readline(); b = time.perf_counter() - t
    p.stdin.close(); p.wait()
    return a, b

v, old, new = [], [], []
for _ in range(rounds):
    v.append(version()); old.append(session(INIT, LIST_OLD)); new.append(session(DISCOVER, LIST_NEW))
ms = lambda xs: statistics.median(xs) * 1000
tv = ms(v)
rows = [("initialize answered", ms(x[0] for x in old), 2), ("tools/list answered", ms(x[1] for x in old), 3),
        ("server/discover answered", ms(x[0] for x in new), 2), ("tools/list after discover", ms(x[1] for x in new), 3)]
print(f"zentaruko-cli version ends:  {tv:6.2f} ms")
for name, t, goal in rows:
    print(f"{name + ':':28} {t:6.2f} ms  = {t / tv:4.2f} x version (goal <= {goal} x)")

def peak(args, lines):
    done = subprocess.run(["/usr/bin/time", "-f", "%M", cli, *args], input="".join(json.dumps(l) + "\n" for l in lines).encode(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.decode().split()[-1])
pv = statistics.median(peak(["version"], []) for _ in range(5))
pm = statistics.median(peak(["mcp"], [INIT, LIST_OLD]) for _ in range(5))
print(f"peak memory: version {pv} KiB, session listing its tools {pm} KiB = {pm / pv:4.2f} x")
PY
