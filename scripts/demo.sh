#!/usr/bin/env bash
# The main job: installs what is missing (no Windows cross tools), builds the plugin and the glowcam
# command, and beautifies the bundled astronaut photograph with the natural
# preset, writing a before/after picture whose path it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --base
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
out=$(pwd)/build/demo
mkdir -p "$out"
# Without DISPLAY, glowcam starts a private Xvfb for its run.
build/bin/glowcam --preset natural testdata/astronaut.png "$out/astronaut-natural.png" \
  --compare "$out/astronaut-before-after.png"
echo "before/after picture: $out/astronaut-before-after.png"
