# Sourced by the bash benches after `work` (their temporary folder) is set.

# Wall-clock and processor seconds (user + system, children included) of
# one run of a command in a fresh output folder "$work/out".
once() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    local TIMEFORMAT='%3R %3U %3S' t
    t=$( { time "$@" >/dev/null 2>"$work/err"; } 2>&1 ) || { cat -- "$work/err" >&2; return 1; }
    awk '{ print $1, $2 + $3 }' <<<"$t"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
