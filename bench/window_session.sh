# Shared by the window benches (sourced): a private Xvfb with its HOME and
# XDG folders (the log in $XDG_STATE_HOME/zentaruko), the median of 15 runs
# of a command in milliseconds (hyperfine when installed) and a command's
# peak memory in KiB.
command -v Xvfb >/dev/null 2>&1 || { echo "$0: Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
export DISPLAY=":$(head -n 1 "$work/display")"
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
# A desktop session has its bus; without one, D-Bus clients would try to
# start a bus of their own at every window start.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-bus"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/zentaruko" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

median_ms() { # command...
    if command -v hyperfine >/dev/null 2>&1; then
        hyperfine -N -w 3 -r 15 --export-json "$work/h.json" "$*" >/dev/null 2>&1
        python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$work/h.json"
    else
        "$@" >/dev/null 2>&1  # warm-up: fonts and drivers in the page cache
        : >"$work/times"
        n=0
        while [ $n -lt 15 ]; do
            a=$(date +%s%N)
            "$@" >/dev/null 2>&1
            b=$(date +%s%N)
            echo $(((b - a) / 1000)) >>"$work/times"
            n=$((n + 1))
        done
        sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] / 1000 }'
    fi
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
