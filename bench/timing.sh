# Sourced by the bash benches after `work` (their temporary folder) is set.

# Wall-clock and processor seconds (user + system, children included) and
# the peak memory in KiB (of the largest single process: the command or one
# of its children) of one run of a command in a fresh output folder "$work/out".
once() {
    rm -rf -- "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat -- "$work/err" >&2; return 1; }
    awk '{ print $1, $2 + $3, $4 }' "$work/time"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
