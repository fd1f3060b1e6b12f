#!/usr/bin/env bash
# The 32-bit Windows pieces: cross-builds them with mingw-w64 (i686, posix
# threads, static) into build-windows/, including a compile-only build of
# module/, engine/ and params/, then runs their tests under Wine in a fresh
# prefix: the driver check's console tests without a display, and the
# Windows opengl_check.exe under a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "test-windows: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' ||
  { echo "test-windows: wine32:i386 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

echo "=== windows: build"
cmake -S tests/windows -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build build-windows -j "$(nproc)"
bin=$top/build-windows/bin

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

echo "=== windows: wine prefix"
timeout 120 env -u DISPLAY wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }

failed=0
echo "=== windows: driver check under wine"
timeout 120 env -u DISPLAY wine "$bin/windows_check_test.exe" || failed=$((failed + 1))
# The display test needs a wine session started with the display.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

echo "=== windows: opengl_check.exe under wine and Xvfb"
set +e
timeout 120 tests/support/run-with-xvfb.sh bash -c \
  'wine "$1" 2>&1 | tr -d "\\r" >"$2"; rc=${PIPESTATUS[0]}; wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; exit $rc' \
  _ "$top/build-windows/plugin/obs-glowcam/bin/32bit/opengl_check.exe" "$work/opengl_check.out"
rc=$?
set -e
cat "$work/opengl_check.out"
if [ $rc -eq 0 ] && grep -q '^renderer: ' "$work/opengl_check.out" &&
  grep -qx 'loader: 0' "$work/opengl_check.out"; then
  echo "  ok: opengl_check.exe reports a context and the loader took its entry points"
else
  echo "  FAILED: opengl_check.exe (exit $rc)"
  failed=$((failed + 1))
fi

if [ $failed -eq 0 ]; then
  echo "windows: 2 passed, 0 failed"
else
  echo "windows: $((2 - failed)) passed, $failed failed"
  exit 1
fi
