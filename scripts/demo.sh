#!/usr/bin/env bash
# The main job: installs what is missing, builds the plugin, and shows what
# a host sees when it loads it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
tests/support/run-with-xvfb.sh build/tools/glowcam-probe build/plugin/obs-glowcam
