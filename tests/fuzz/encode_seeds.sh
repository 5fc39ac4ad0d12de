#!/bin/bash
# SPDX-License-Identifier: MIT
# Encodes the fuzz seeds of the HEIF, WebP and JPEG XL readers from the PNG
# sources that loader_fuzz_corpus writes, with the Debian tools (libavif-bin,
# libheif-examples, webp, libimage-exiftool-perl, libjxl-tools): every form the
# readers take (8, 10 and 12 bits, alpha, transforms, a grid, an animation, an
# EXIF orientation, lossless, the JPEG XL container). Any missing tool or
# failed encoding fails the script.
#   encode_seeds.sh SOURCES OUT   (writes OUT/heif, OUT/webp, OUT/jxl)
set -eu
src=$1
out=$2
mkdir -p "$out/heif" "$out/webp" "$out/jxl"
quiet() { "$@" >/dev/null 2>&1 || { echo "encode_seeds.sh: failed: $*" >&2; exit 1; }; }

quiet avifenc -s 8 "$src/rgb.png" "$out/heif/rgb8.avif"
quiet avifenc -s 8 -d 10 "$src/rgb16.png" "$out/heif/rgb10.avif"
quiet avifenc -s 8 -d 12 -y 444 "$src/rgb16.png" "$out/heif/rgb12-444.avif"
quiet avifenc -s 8 -y 400 "$src/rgb.png" "$out/heif/grey.avif"
quiet avifenc -s 8 --irot 1 --imir 1 "$src/rgb.png" "$out/heif/turned.avif"
quiet avifenc -s 8 "$src/rgba.png" "$out/heif/alpha.avif"
quiet avifenc -s 8 --premultiply "$src/rgba.png" "$out/heif/premultiplied.avif"
quiet avifenc -s 8 -g 2x2 "$src/grid.png" "$out/heif/grid.avif"
quiet avifenc -s 8 "$src/rgb.png" "$src/rgba.png" "$out/heif/animated.avif"
quiet heif-enc -q 40 -o "$out/heif/rgb.heic" "$src/rgb.png"
quiet heif-enc -q 40 -o "$out/heif/alpha.heic" "$src/rgba.png"
quiet heif-enc -q 40 -b 10 -o "$out/heif/rgb10.heic" "$src/rgb16.png"

quiet cwebp -q 40 "$src/rgb.png" -o "$out/webp/lossy.webp"
quiet cwebp -q 40 "$src/rgba.png" -o "$out/webp/lossy-alpha.webp"
quiet cwebp -lossless "$src/rgba.png" -o "$out/webp/lossless-alpha.webp"
cp "$out/webp/lossy.webp" "$out/webp/exif6.webp"
quiet exiftool -q -overwrite_original -n -Orientation=6 "$out/webp/exif6.webp"
quiet img2webp -lossy "$src/rgb.png" "$src/rgba.png" -o "$out/webp/animated.webp"

quiet cjxl -d 2 "$src/rgb.png" "$out/jxl/lossy.jxl"
quiet cjxl -d 0 "$src/rgba.png" "$out/jxl/lossless-alpha.jxl"
quiet cjxl -d 2 "$src/rgb16.png" "$out/jxl/rgb16.jxl"
quiet cjxl -d 2 --container=1 "$src/rgb.png" "$out/jxl/container.jxl"
