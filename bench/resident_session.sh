# Sourced by the resident benches after `build` is set: the desktop program
# built, a private Xvfb, session bus, HOME and XDG folders, settings.toml in
# drag_start mode without update checks, and `start_resident`, which starts
# the resident process (its pid in `daemon`) and waits for its ready line.
# Everything started goes at the exit.
cmake --build "$build" --target zentaruko ${ZK_BENCH_TARGETS:-} >/dev/null
prog=$(realpath "$build/bin/zentaruko")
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
export XDG_SESSION_TYPE=x11
unset SUDO_UID PKEXEC_UID
mkdir -p "$XDG_CONFIG_HOME/zentaruko" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
pids+=($(head -n1 "$work/bus.pid"))
log="$XDG_STATE_HOME/zentaruko/zentaruko.log"
# Update checks off: they would go to the network.
printf 'version = 2\ncheck_updates = false\n\n[trigger]\nmode = "drag_start"\n' >"$XDG_CONFIG_HOME/zentaruko/settings.toml"

start_resident() {
    "$prog" >/dev/null 2>&1 &
    daemon=$!
    pids+=($daemon)
    for _ in $(seq 1500); do grep -q "daemon ready" "$log" 2>/dev/null && return 0; sleep 0.02; done
    echo "$0: the resident did not start" >&2
    exit 1
}
