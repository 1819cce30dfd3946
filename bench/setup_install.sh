#!/bin/sh
# The setup program's silent install into a fresh temporary HOME, from the
# start of the setup file until the installed `zentaruko --version` answers
# (goal: 2 s), the XZ decode of all its streams by xz itself (goal: 1 s), and
# the setup file's size against the installed size.
#   bench/setup_install.sh [BUILD_FOLDER] [ROUNDS]
set -eu

build=${1:-build}
rounds=${2:-5}
setup=$build/bin/ZentarukoSetup
streams=$build/generated/setup/payload
if [ ! -x "$setup" ]; then
    echo "setup_install.sh: $setup not found; build the target ZentarukoSetup first" >&2
    exit 1
fi
echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, AI-app tasks off"

now_ms() { date +%s%3N; }
best=""
for i in $(seq "$rounds"); do
    home=$(mktemp -d)
    mkdir -m 700 "$home/run"
    start=$(now_ms)
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME -u XDG_DESKTOP_DIR -u SUDO_UID -u PKEXEC_UID \
        HOME="$home" XDG_RUNTIME_DIR="$home/run" "$setup" /VERYSILENT '/MERGETASKS=!MCP,!SKILLS'
    HOME="$home" "$home/.local/bin/zentaruko" --version >/dev/null
    took=$(( $(now_ms) - start ))
    installed=$(du -sb "$home/.local/lib/zentaruko" | cut -f1)
    rm -rf "$home"
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done
echo "silent install until --version answers: best of $rounds: ${best} ms (goal 2000 ms)"

start=$(now_ms)
for s in "$streams"/*.xz; do xz -d -c "$s" >/dev/null; done
echo "xz -d of all streams: $(( $(now_ms) - start )) ms (goal 1000 ms)"

# The setup file is built as shipped, without debugging sections.
setup_size=$(stat -c %s "$setup")
stream_size=$(cat "$streams"/*.xz | wc -c)
echo "setup file: $setup_size bytes, of which streams $stream_size bytes; installed: $installed bytes"
awk -v s="$setup_size" -v i="$installed" 'BEGIN { printf "setup file / installed size: %.2f\n", s / i }'
