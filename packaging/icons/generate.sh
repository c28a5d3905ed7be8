#!/usr/bin/env bash
# Renders the hicolor PNGs from the scalable mark. Run once after changing the SVG and
# commit the PNGs; the build only installs them. Needs ImageMagick (with librsvg) and
# fonts-liberation.
set -euo pipefail
cd "$(dirname "$0")"
NAME=com.example.kpw58
for size in 16 22 24 32 48 64 128 256; do
    # A high density keeps the text sharp before the scale-down.
    convert -background none -density 1200 "$NAME.svg" -resize "${size}x${size}" \
        -strip "PNG32:$NAME-$size.png"
    echo "$NAME-$size.png"
done
