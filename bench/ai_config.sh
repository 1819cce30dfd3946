#!/bin/sh
# Large AI-app configuration files: `zentaruko ai-apps connect` (twice) and
# `remove` on a Claude Code .claude.json of about 56 MB (grown with history)
# and on a Gemini CLI settings.json of about 44 MB holding one object of
# 60,000 members, each against Python reading and writing the same file
# (json.load, then json.dump with indent=2), one after the other on the same
# machine. Prints time and peak memory of each run and the ratios to Python.
# Goal: at most 3 times Python's time and memory.
#   bench/ai_config.sh [BUILD_FOLDER]
set -eu

build=${1:-build}
cmake --build "$build" --target zentaruko zentaruko-cli >/dev/null 2>&1 || true
program=$build/bin/zentaruko
[ -x "$program" ] || { echo "ai_config.sh: $program not found; build zentaruko" >&2; exit 1; }
program=$(cd "$(dirname "$program")" && pwd)/zentaruko
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'EOF'
import json, random, sys
random.seed(7)
work = sys.argv[1]
vocab = ["convert", "the", "file", "please", "photo", "video", "make", "smaller", "é", "日本", "\"quoted\"",
         "tab\there", "path/to/x"]
def words(n):
    return " ".join(random.choice(vocab) for _ in range(n))
# Claude Code's file: settings, then one project per folder with its history.
doc = {"numStartups": 412, "installMethod": "npm", "autoUpdates": True, "userID": "f" * 64,
       "firstStartTime": "2025-01-01T00:00:00.000Z", "big": 12345678901234567890123, "mcpServers": {}, "projects": {}}
size, i = 0, 0
while size < 56_000_000:
    project = {"allowedTools": [], "history": [{"display": words(40), "pastedContents": {}} for _ in range(20)],
               "mcpServers": {}, "hasTrustDialogAccepted": True, "lastCost": 0.123456, "lastDuration": 98123,
               "exampleFiles": ["a.py", "b.py"]}
    doc["projects"][f"/home/user/project{i}"] = project
    size += len(json.dumps(project)); i += 1
with open(f"{work}/claude.json", "w") as f:
    json.dump(doc, f, indent=2, ensure_ascii=False)
# One object of 60,000 members.
flat = {f"member{i:05d}": words(100)[:700] for i in range(60000)}
with open(f"{work}/gemini.json", "w") as f:
    json.dump(flat, f, indent=2, ensure_ascii=False)
EOF

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $("$program" --version 2>/dev/null | head -1 || true)"
echo "peer: python3 $(python3 -c 'import sys; print(sys.version.split()[0])') json.load + json.dump(indent=2)"

# "SECONDS KIB" of one run.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1 || true
    cat "$work/time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

run_case() {  # NAME FILE RELATIVE_PATH_IN_HOME
    name=$1 file=$2 rel=$3
    set -- $(measure python3 -c 'import json,sys; json.dump(json.load(open(sys.argv[1])), open(sys.argv[2],"w"), indent=2)' \
        "$file" "$work/python.json")
    py_s=$1 py_k=$2
    home=$work/home
    rm -rf "$home" && mkdir -p "$(dirname "$home/$rel")" && cp "$file" "$home/$rel"
    echo "$name ($(du -m "$file" | cut -f1) MB): python ${py_s} s, ${py_k} KiB"
    for action in connect connect remove; do
        set -- $(measure env HOME="$home" XDG_STATE_HOME="$home/.local/state" XDG_CONFIG_HOME= XDG_DATA_HOME= \
            CODEX_HOME= COPILOT_HOME= CLAUDE_CONFIG_DIR= "$program" ai-apps $action)
        echo "  ai-apps $action: $1 s, $2 KiB; time $(ratio "$1" "$py_s")x, memory $(ratio "$2" "$py_k")x"
    done
}

run_case ".claude.json" "$work/claude.json" .claude.json
run_case "Gemini settings.json, 60000 members" "$work/gemini.json" .gemini/settings.json
