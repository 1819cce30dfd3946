#!/bin/sh
# How long inspect's header read of a 24-megapixel JPEG takes next to
# decoding the whole picture (the last figure: the share of a decode).
#   bench/picture_size.sh [BUILD_FOLDER] [PHOTO.jpg]
set -eu

build=${1:-build}
ours=$build/tests/codec/zk_picture_bench
if [ ! -x "$ours" ]; then
    echo "picture_size.sh: $ours not found; build the target zk_picture_bench first" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${2:-}
if [ -z "$photo" ]; then
    photo=$work/photo.jpg
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=6000x4000:duration=1,noise=alls=12:allf=u" \
        -frames:v 1 -q:v 2 "$photo"
fi
"$ours" --size "$photo"
