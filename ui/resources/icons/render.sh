#!/bin/sh
# Renders the application icon's PNGs from its two drawings, eight times over and boxed down,
# into the folder given (this one by default).  With --ico, also the Windows icon vycisti.ico
# of them: 16 to 48 pixels as 32-bit images, 256 pixels as PNG.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
ico=false
[ "${1:-}" = --ico ] && { ico=true; shift; }
out=$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)
render() { # drawing, drawing's own size, size wanted
    convert -background none -density $((96 * 8 * $3 / $2)) "$here/$1" -filter box -resize "$3x$3" "png32:$out/vycisti-$3.png"
}
render vycisti-small.svg 16 16
render vycisti-small.svg 16 24
render vycisti.svg 256 32
render vycisti.svg 256 48
render vycisti.svg 256 256
if $ico; then
    convert "$out/vycisti-16.png" "$out/vycisti-24.png" "$out/vycisti-32.png" "$out/vycisti-48.png" \
        "$out/vycisti-256.png" "$out/vycisti.ico"
fi
