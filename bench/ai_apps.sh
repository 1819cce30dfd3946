#!/bin/sh
# Connecting the AI apps: every app present in a private home, connected and
# then connected again, in-process (time per app, bytes the second run
# writes) and through `zentaruko ai-apps connect` twice (whole runs).
# Goals: at most 50 ms per app; the second run writes 0 bytes.
#   bench/ai_apps.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-20}
cmake --build "$build" --target zk_ai_apps_bench zentaruko zentaruko-cli >/dev/null 2>&1 || true
bench=$build/tests/ai_apps/zk_ai_apps_bench
[ -x "$bench" ] || { echo "ai_apps.sh: $bench not found; build zk_ai_apps_bench" >&2; exit 1; }
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "$rounds"

program=$build/bin/zentaruko
[ -x "$program" ] || exit 0
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for f in .config/Claude .claude .codex .cursor .copilot .config/Code/User .codeium/windsurf .config/devin \
         .config/zed .gemini/antigravity .gemini/config; do
    mkdir -p "$home/$f" && echo x > "$home/$f/x"
done
run() {
    HOME=$home XDG_STATE_HOME=$home/.local/state XDG_CONFIG_HOME= CODEX_HOME= COPILOT_HOME= CLAUDE_CONFIG_DIR= \
        /usr/bin/time -f '%e s, %M KiB peak' "$program" ai-apps connect 2>&1 >/dev/null | tail -1
}
stamp() { find "$home" -type f -newer "$1" | grep -v '/.local/state/' | wc -l; }
echo "zentaruko ai-apps connect, first run:  $(run)"
touch "$home/.mark"; sleep 1
echo "zentaruko ai-apps connect, second run: $(run); files written: $(stamp "$home/.mark")"
