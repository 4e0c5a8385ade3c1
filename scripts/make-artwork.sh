#!/usr/bin/env bash
# Renders the program's pictures from their SVG sources in resources/artwork/.
# The PNGs are committed, so an ordinary build needs no renderer; run this
# after changing an SVG and commit the results.
#
#   scripts/make-artwork.sh            render into resources/
#   scripts/make-artwork.sh --preview DIR
#                                      also write contact sheets (24 and 48 px on
#                                      light and dark backgrounds) into DIR
#
# Needs rsvg-convert (Debian: librsvg2-bin); the preview also needs ImageMagick.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/resources/artwork"
images="$root/resources/images"
icons="$root/resources/icons/hicolor"

preview=""
if [ "${1:-}" = "--preview" ]; then
  preview="${2:?--preview needs a directory}"
fi

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "make-artwork: rsvg-convert is missing (Debian package librsvg2-bin)" >&2
  exit 1
fi

render() { # svg size out
  mkdir -p "$(dirname "$3")"
  rsvg-convert --width "$2" --height "$2" --keep-aspect-ratio --format png --output "$3" "$1"
}

render "$src/logo.svg" 64 "$images/logo-64.png"
render "$src/logo.svg" 128 "$images/logo-128.png"
for name in add edit delete services stop start scan-now; do
  render "$src/toolbar-$name.svg" 64 "$images/toolbar-$name.png"
done

# Desktop icons: the small sizes come from the drawing made for them.
for n in 16 22 24; do
  render "$src/logo-small.svg" "$n" "$icons/${n}x${n}/apps/tellurivane.png"
done
for n in 32 48 64 128 256; do
  render "$src/logo.svg" "$n" "$icons/${n}x${n}/apps/tellurivane.png"
done
mkdir -p "$icons/scalable/apps"
cp "$src/logo.svg" "$icons/scalable/apps/tellurivane.svg"

if [ -n "$preview" ]; then
  mkdir -p "$preview"
  pics=("$images"/toolbar-*.png "$images/logo-64.png")
  for size in 24 48; do
    for bg in "#f6f5f4" "#2b2b2b"; do
      tag=$([ "$bg" = "#2b2b2b" ] && echo dark || echo light)
      # Bicubic scaling, as the toolbar does it.
      convert -background "$bg" "${pics[@]}" -filter Catrom -resize "${size}x${size}" \
        -gravity center -extent "$((size + 8))x$((size + 8))" +append +repage \
        -alpha remove "$preview/sheet-$size-$tag.png"
    done
  done
  for bg in "#f6f5f4" "#2b2b2b"; do
    tag=$([ "$bg" = "#2b2b2b" ] && echo dark || echo light)
    convert -background "$bg" "$icons"/{16x16,22x22,24x24,32x32,48x48}/apps/tellurivane.png \
      -gravity center -extent 56x56 +append -alpha remove "$preview/icons-$tag.png"
  done
  echo "make-artwork: contact sheets in $preview"
fi
