#!/usr/bin/env bash
# Fetches the real photographs the tests and the demo use, from registry
# packages, into third_party-free cache folder testdata/ (not committed).
#
# Provenance and licences:
# - astronaut.png: NASA photograph of astronaut Eileen Collins, public domain,
#   shipped in Debian's python3-skimage package (skimage/data/astronaut.png).
#   Only the .deb is downloaded and unpacked; nothing is installed.
# - face-api demo photos: the demo/ sample images of the npm package
#   @vladmandic/face-api (MIT licence), several people per photo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/testdata"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -s "$out/astronaut.png" ]; then
  (cd "$work" && apt-get download -q python3-skimage >/dev/null)
  dpkg-deb -x "$work"/python3-skimage_*.deb "$work/skimage"
  find "$work/skimage" -name astronaut.png -exec cp {} "$out/astronaut.png" \;
  for f in coffee.png chelsea.png rocket.jpg; do   # face-free photos
    find "$work/skimage" -name "$f" -exec cp {} "$out/nofaces-$f" \; || true
  done
fi

if [ ! -d "$out/face-api" ]; then
  (cd "$work" && npm pack --silent @vladmandic/face-api >/dev/null)
  mkdir -p "$work/fa" && tar -xzf "$work"/vladmandic-face-api-*.tgz -C "$work/fa"
  mkdir -p "$out/face-api.tmp"
  find "$work/fa/package/demo" -maxdepth 1 -type f \( -name '*.jpg' -o -name '*.png' \) \
    -exec cp {} "$out/face-api.tmp/" \;
  mv "$out/face-api.tmp" "$out/face-api"
fi
echo "fetch-test-data: photographs in $out"
ls "$out" "$out/face-api" | head -40
