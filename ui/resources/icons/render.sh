#!/bin/sh
# Renders the application icon's PNGs from its two drawings, eight times over and boxed down.
set -eu
cd "$(dirname "$0")"
render() { # drawing, drawing's own size, size wanted
    convert -background none -density $((96 * 8 * $3 / $2)) "$1" -filter box -resize "$3x$3" "png32:vycisti-$3.png"
}
render vycisti-small.svg 16 16
render vycisti-small.svg 16 24
render vycisti.svg 256 32
render vycisti.svg 256 48
render vycisti.svg 256 256
