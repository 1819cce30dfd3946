# Sourced by the picture benches: nearest_q, for lossy outputs compared at
# equal size.
# The quality 1..100 at which `encode Q` (writing FILE) comes nearest
# TARGET bytes, by bisection.
nearest_q() { # target file encode...
    target=$1 file=$2
    shift 2
    lo=1 hi=100 best_q=50 best_d=-1
    while [ "$lo" -le "$hi" ]; do
        q=$(((lo + hi) / 2))
        "$@" "$q" >/dev/null 2>&1 || { echo "failed: $* $q" >&2; break; }
        b=$(wc -c <"$file")
        d=$((b > target ? b - target : target - b))
        if [ "$best_d" -lt 0 ] || [ "$d" -lt "$best_d" ]; then best_q=$q best_d=$d; fi
        if [ "$b" -lt "$target" ]; then lo=$((q + 1)); else hi=$((q - 1)); fi
    done
    echo "$best_q"
}
