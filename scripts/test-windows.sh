#!/usr/bin/env bash
# The Windows build and its tests. Builds libyuv and GLFW from Debian's
# source packages once (scripts/build-windows-deps.sh), then the project for
# 32-bit and 64-bit Windows with mingw-w64 (presets windows-i686 and
# windows-x86_64, into build-windows/<arch>/), checks the exports and the
# layout of the built DLLs, zips each plugin folder, and runs the tests under
# Wine in a fresh prefix: the driver check's console tests without a
# display, opengl_check.exe, the engine module and the filter module under
# a private X server, 32-bit under wine32 and 64-bit under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
arches=(i686 x86_64)

for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineboot wineserver zip; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' ||
  { echo "test-windows: wine32:i386 is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -f build/plugin/obs-glowcam/data/M_SenseME_Face_Video_5.3.3.model ] && [ -x build/bin/glowcam_windows_reference ] ||
  { echo "test-windows: the face model and the reference results come from the Linux build: cmake --preset default && cmake --build --preset default" >&2; exit 1; }
[ -f testdata/astronaut.png ] || { echo "test-windows: testdata/astronaut.png is missing: run scripts/fetch-test-data.sh" >&2; exit 1; }

echo "=== windows: libyuv and GLFW from Debian sources"
scripts/build-windows-deps.sh "${arches[@]}"
for arch in "${arches[@]}"; do
  echo "=== windows: build $arch"
  cmake --preset "windows-$arch" >/dev/null
  cmake --build --preset "windows-$arch" -j "$(nproc)"
done

failed=0
passed=0
pass() { echo "  ok: $*"; passed=$((passed + 1)); }
fail() { echo "  FAILED: $*"; failed=$((failed + 1)); }
bits_of() { [ "$1" = i686 ] && echo 32bit || echo 64bit; }

echo "=== windows: exports and layout of the DLLs"
module_exports="beautify_get_diagnostics beautify_get_interface obs_module_description obs_module_load obs_module_set_pointer obs_module_unload obs_module_ver"
filter_exports="obs_module_description obs_module_free_locale obs_module_get_string obs_module_load obs_module_set_locale obs_module_set_pointer obs_module_unload obs_module_ver"
backend_exports="glowcam_face_count st_mobile_beautify_create st_mobile_beautify_destroy st_mobile_beautify_process_buffer st_mobile_beautify_setparam st_mobile_human_action_create st_mobile_human_action_destroy st_mobile_human_action_detect"
# exports_of <arch> <dll>: the names in the DLL's export table, sorted.
exports_of() {
  "$1-w64-mingw32-objdump" -p "$2" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    awk '/^\t\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ' | sed 's/ $//'
}
for arch in "${arches[@]}"; do
  bin=build-windows/$arch/plugin/obs-glowcam/bin/$(bits_of "$arch")
  for entry in "obs-glowcam.dll:$module_exports" "st_mobile.dll:$backend_exports" \
    "../../../obs-glowcam-filter/bin/$(bits_of "$arch")/obs-glowcam-filter.dll:$filter_exports"; do
    dll=${entry%%:*} expected=${entry#*:}
    exports=$(exports_of "$arch" "$bin/$dll")
    dll=$(basename "$dll")
    if [ "$exports" = "$expected" ]; then
      pass "$arch $dll exports exactly: $expected"
    else
      fail "$arch $dll exports: $exports"
    fi
  done
done

echo "=== windows: plugin archives"
for arch in "${arches[@]}"; do
  (cd "build-windows/$arch/plugin" && rm -f "../obs-glowcam-windows-$arch.zip" &&
    zip -qr "../obs-glowcam-windows-$arch.zip" obs-glowcam obs-glowcam-filter)
  echo "  build-windows/obs-glowcam-windows-$arch.zip:"
  unzip -Z1 "build-windows/$arch/obs-glowcam-windows-$arch.zip" | sed 's/^/    /'
  cp "build-windows/$arch/obs-glowcam-windows-$arch.zip" build-windows/
  # The licence and the third-party notice travel with the plugin.
  for notice in LICENSE THIRD-PARTY.md; do
    if unzip -p "build-windows/$arch/obs-glowcam-windows-$arch.zip" "obs-glowcam/$notice" |
      cmp -s - "$notice"; then
      pass "$arch archive holds obs-glowcam/$notice"
    else
      fail "$arch archive lacks obs-glowcam/$notice as in the checkout"
    fi
  done
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

echo "=== windows: wine prefix (64-bit, with 32-bit programs under wine32)"
timeout 180 env -u DISPLAY wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }

for arch in "${arches[@]}"; do
  echo "=== windows: $arch driver check under wine"
  if timeout 180 env -u DISPLAY wine "build-windows/$arch/bin/windows_check_test.exe"; then
    pass "$arch driver check"
  else
    fail "$arch driver check"
  fi
done
# The display tests need a wine session started with the display.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

for arch in "${arches[@]}"; do
  echo "=== windows: $arch opengl_check.exe under wine and Xvfb"
  set +e
  timeout 180 tests/support/run-with-xvfb.sh bash -c \
    'wine "$1" 2>&1 | tr -d "\\r" >"$2"; rc=${PIPESTATUS[0]}; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; exit $rc' \
    _ "$top/build-windows/$arch/plugin/obs-glowcam/bin/$(bits_of "$arch")/opengl_check.exe" "$work/opengl_check.out"
  rc=$?
  set -e
  sed 's/^/  /' "$work/opengl_check.out"
  if [ $rc -eq 0 ] && grep -q '^renderer: ' "$work/opengl_check.out" &&
    grep -qx 'loader: 0' "$work/opengl_check.out"; then
    pass "$arch opengl_check.exe reports a context and the loader took its entry points"
  else
    fail "$arch opengl_check.exe (exit $rc)"
  fi
done

# The module as OBS loads it, under a host of ours in the role of libobs,
# twice for each width: with the open backend on the astronaut photograph,
# compared with the Linux build's result on the same frames; and with the
# test backend that marks the frames, checked byte for byte. A checker
# planted in the working directory and on PATH must never run.
winpath() { echo "Z:${1//\//\\}"; }
echo "=== windows: the Linux build's result on the test frames, by the engine and by the filter"
mkdir -p "$work/linux"
if tests/support/run-with-xvfb.sh build/bin/glowcam_windows_reference frames build/plugin/obs-glowcam \
  testdata/astronaut.png "$work/linux"; then
  pass "the Linux build's engine and filter results"
else
  fail "the Linux build's engine or filter results"
fi
[ -f "$work/linux/size.txt" ] || { echo "test-windows: the Linux reference wrote no picture" >&2; exit 1; }
read -r photo_width photo_height <"$work/linux/size.txt"

# under_wine <output file> <program> <argument>...: a Windows program under
# wine and a private X server; its exit status.
under_wine() {
  local out=$1
  shift
  set +e
  timeout 240 "$top/tests/support/run-with-xvfb.sh" bash -c \
    'out=$1; shift; wine "$@" 2>&1 | tr -d "\r" >"$out"; rc=${PIPESTATUS[0]}; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; exit $rc' \
    _ "$out" "$@"
  local rc=$?
  set -e
  # A program ended by the time limit leaves its wine session behind.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  return $rc
}

# run_host <arch> <name> <check> [<picture> <width> <height>]: the host on
# the plugin folder in $work/<name>/plugins, output in $work/<name>/out.
run_host() {
  local arch=$1 name=$2 check=$3 run=$work/$2
  shift 3
  local picture=()
  [ $# -eq 3 ] && picture=("$(winpath "$1")" "$2" "$3")
  mkdir -p "$run/cwd" "$run/path" "$run/out"
  cp "build-windows/$arch/bin/fake_checker.exe" "$run/cwd/opengl_check.exe"
  cp "build-windows/$arch/bin/fake_checker.exe" "$run/path/opengl_check.exe"
  local rc=0
  (cd "$run/cwd" && FAKE_CHECK_MARKER=$(winpath "$run/planted-checker-ran") WINEPATH=$(winpath "$run/path") \
    under_wine "$run/host.out" "$top/build-windows/$arch/bin/glowcam_wine_host.exe" \
    "$(winpath "$run/plugins/obs-glowcam")" "$(winpath "$run/out")" "$check" "${picture[@]}") || rc=$?
  sed 's/^/  /' "$run/host.out"
  if [ $rc -eq 0 ] && grep -qx 'host: all checks passed' "$run/host.out"; then
    pass "$name: module loaded, engine started, NV12 and BGRA frames served"
  else
    fail "$name: test host (exit $rc)"
  fi
  if [ -e "$run/planted-checker-ran" ]; then
    fail "$name: a checker planted in the working directory or on PATH ran"
  else
    pass "$name: no checker from the working directory or PATH ran"
  fi
}

for arch in "${arches[@]}"; do
  bits=$(bits_of "$arch")
  echo "=== windows: $arch obs-glowcam.dll with the open backend, under the test host, wine and Xvfb"
  mkdir -p "$work/$arch-photo/plugins"
  cp -r "build-windows/$arch/plugin/obs-glowcam" "$work/$arch-photo/plugins/"
  run_host "$arch" "$arch-photo" none "$work/linux/input.bgra" "$photo_width" "$photo_height"
  if build/bin/glowcam_windows_reference compare "$photo_width" "$photo_height" \
    "$work/linux/input.bgra" "$work/linux" "$work/$arch-photo/out"; then
    pass "$arch: the astronaut beautified as by the Linux build, the far background untouched"
  else
    fail "$arch: the result differs from the Linux build's"
  fi

  echo "=== windows: $arch obs-glowcam.dll with the test backend that marks the frames"
  mkdir -p "$work/$arch-marked/plugins"
  cp -r "build-windows/$arch/plugin/obs-glowcam" "$work/$arch-marked/plugins/"
  cp "build-windows/$arch/bin/test-backend/st_mobile.dll" "$work/$arch-marked/plugins/obs-glowcam/bin/$bits/"
  run_host "$arch" "$arch-marked" centre-inverted

  # The filter module over the engine module, both as libobs loads them,
  # under the filter host: the Face Beautify filter with the preset natural
  # on the astronaut in NV12, I422 and BGRA, removed and added again,
  # compared with the Linux build's filter on the same frames.
  echo "=== windows: $arch obs-glowcam-filter.dll over obs-glowcam.dll, under the filter host, wine and Xvfb"
  run=$work/$arch-filter
  mkdir -p "$run/plugins" "$run/out"
  cp -r "build-windows/$arch/plugin/obs-glowcam" "build-windows/$arch/plugin/obs-glowcam-filter" "$run/plugins/"
  rc=0
  under_wine "$run/host.out" "$top/build-windows/$arch/bin/glowcam_wine_filter_host.exe" \
    "$(winpath "$run/plugins/obs-glowcam")" "$(winpath "$run/plugins/obs-glowcam-filter")" \
    "$(winpath "$run/out")" "$(winpath "$work/linux/input.bgra")" "$photo_width" "$photo_height" || rc=$?
  sed 's/^/  /' "$run/host.out"
  if [ $rc -eq 0 ] && grep -qx 'host: all checks passed' "$run/host.out"; then
    pass "$arch filter: registered, found the engine, created, NV12, I422 and BGRA beautified, removed and added again"
  else
    fail "$arch filter: filter host (exit $rc)"
  fi
  if build/bin/glowcam_windows_reference compare "$photo_width" "$photo_height" \
    "$work/linux/input.bgra" "$work/linux/filter" "$run/out" nv12.yuv i422.yuv bgra.raw nv12-again.yuv; then
    pass "$arch filter: the astronaut beautified as by the Linux build's filter, the far background untouched"
  else
    fail "$arch filter: the result differs from the Linux build's filter"
  fi
done

echo "windows: $passed passed, $failed failed"
[ $failed -eq 0 ]
