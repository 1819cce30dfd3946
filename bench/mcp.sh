#!/usr/bin/env bash
# The tool server as an assistant meets it, through the protocol's own
# client: start to the first tools/list answer, and a tools/list round trip
# against a ping round trip in the same session.
#   bench/mcp.sh [BUILD_DIR]     (default: build/ in the repository)
#   STARTS=20 ROUNDS=300 bench/mcp.sh
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
cmake --build "$build" --target zentaruko-cli -j 4 >/dev/null
[ -d "$repo/tests/mcp_peer/node_modules" ] || { echo "run tools/setup first (it installs the client)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export HOME=$work XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
node "$repo/bench/mcp_bench.mjs" "$build/bin/zentaruko-cli" "$repo/tests/mcp_peer"
