#!/usr/bin/env bash
# Renders the app icons, favicons and link-preview picture from the SVG sources (needs rsvg-convert from
# librsvg2-bin, and node). The outputs are committed; run this again after changing a source.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
public="$here/../packages/app/public"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
svg="$here/icon.svg"

png() { rsvg-convert -w "$1" -h "$1" "$svg" -o "$2"; }

png 32 "$here/32x32.png"
png 128 "$here/128x128.png"
png 256 "$here/128x128@2x.png"

mkdir -p "$public"
png 32 "$public/favicon-32x32.png"
png 48 "$public/favicon-48x48.png"
png 512 "$public/quellmir-favicon-512.png"
png 180 "$public/apple-touch-icon.png"

for s in 16 24 32 48 64 256; do png "$s" "$tmp/$s.png"; done
node "$here/pack-ico.mjs" "$public/favicon.ico" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png"
node "$here/pack-ico.mjs" "$here/icon.ico" "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png"

# The preview embeds the icon by a relative path, so render from this folder.
(cd "$here" && rsvg-convert -w 1254 -h 1254 og-image.svg -o "$public/og-image.png")
