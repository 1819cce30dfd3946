# Sourced by the picture benches after `photo_arg` is set (the photo given on
# the command line, or empty): makes the work folder `work` (removed at the
# end), `photo` (without one, a noisy 6000 x 4000 test picture made with
# ffmpeg) and finds the peers: `magick_cmd` (ImageMagick) and `vips_cmd`
# (libvips), each empty when missing.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=$photo_arg
if [ -z "$photo" ]; then
    photo=$work/photo.jpg
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=6000x4000:duration=1,noise=alls=12:allf=u" \
        -frames:v 1 -q:v 2 "$photo"
fi

magick_cmd=
for c in magick convert-im6.q16 convert; do
    if command -v "$c" >/dev/null 2>&1 && "$c" -version 2>/dev/null | grep -q "^Version: ImageMagick"; then
        magick_cmd=$c
        break
    fi
done
vips_cmd=
if command -v vips >/dev/null 2>&1; then vips_cmd=vips; fi
