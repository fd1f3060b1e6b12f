#!/usr/bin/env bash
# A soak of Face Beautify in OBS Studio itself (tests/app/obs_soak.py): two
# media sources with face clips of different sizes, each with its own
# filter, under a script of scene switches, removals and re-additions of
# sources and filters, presets, sliders and clip changes for the given
# time; then each face must be beautified with its own settings, OBS must
# have kept its frame rate and must quit by itself without memory held.
# Builds the plugins first (default preset); OBS's log and the sources'
# pictures land in OUT. ctest runs a short form of it (app.obs_soak).
# Usage: scripts/soak-obs.sh [MINUTES] [OUT] [-- obs_soak.py options]
#        (default: 30 minutes, build/soak-obs; e.g. -- --seed 7)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-30}
out=${2:-build/soak-obs}
shift $(($# < 2 ? $# : 2))
[[ ${1:-} == -- ]] && shift
cmake --preset default >/dev/null
cmake --build --preset default -j 4 --target obs-glowcam obs-glowcam-filter st_mobile \
  opengl_check glowcam_face_model
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
status=0
# Debian's python3, whose python3-websocket the soak needs.
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 tests/app/obs_soak.py \
  --plugin build/plugin/obs-glowcam --plugin build/plugin/obs-glowcam-filter \
  --photo testdata/astronaut.png --out "$out" --seconds $((minutes * 60)) "$@" || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
