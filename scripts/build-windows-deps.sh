#!/usr/bin/env bash
# Builds the Windows libraries the module needs, from Debian's source
# packages, with our mingw-w64 toolchain files, into
# build-windows/deps/<i686|x86_64>/ (include/, lib/, bin/):
#   libyuv  the library target only, static (libyuv.a)
#   GLFW    the library target only, as glfw3.dll with its import library:
#           the module and the backend share one GLFW, whose per-thread
#           record tells the backend that the worker's context is current
# Each is built once per source version; a rerun finds its stamp and only
# says so.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(i686 x86_64)
src=$top/build-windows/deps/src
mkdir -p "$src"

# Unpacks a Debian source package (with Debian's patches) once.
unpack_source() {
  local package=$1 version
  version=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | head -1)
  [ -n "$version" ] || { echo "build-windows-deps: no source package $package (deb-src missing: scripts/install-deps.sh)" >&2; exit 1; }
  local upstream=${version%-*} dir=$src/$package-$version
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$src/dl-$package" && mkdir -p "$src/dl-$package"
    (cd "$src/dl-$package" && apt-get source -q --download-only "$package=$version" >/dev/null 2>&1)
    dpkg-source -q -x "$src/dl-$package"/*.dsc "$dir" >/dev/null
    rm -rf "$src/dl-$package"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Runs a build step, showing its output only when it fails.
quietly() {
  local log
  log=$(mktemp)
  "$@" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
  rm -f "$log"
}

yuv_src=$(unpack_source libyuv)
glfw_src=$(unpack_source glfw3)
stamp_text="libyuv $(basename "$yuv_src") glfw $(basename "$glfw_src") $(cat cmake/toolchain-mingw*.cmake | sha256sum | cut -c1-16)"

for arch in "${arches[@]}"; do
  prefix=$top/build-windows/deps/$arch
  toolchain=$top/cmake/toolchain-mingw-$arch.cmake
  if [ "$(cat "$prefix/.stamp" 2>/dev/null)" = "$stamp_text" ]; then
    echo "build-windows-deps: $arch: libyuv and GLFW already built in $prefix"
    continue
  fi
  rm -rf "$prefix" && mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
  work=$top/build-windows/deps/build-$arch
  rm -rf "$work"

  echo "build-windows-deps: $arch: libyuv from $(basename "$yuv_src")"
  quietly cmake -S "$yuv_src" -B "$work/libyuv" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  quietly cmake --build "$work/libyuv" --target yuv -j "$(nproc)"
  cp "$work/libyuv/libyuv.a" "$prefix/lib/"
  cp -r "$yuv_src/include/libyuv.h" "$yuv_src/include/libyuv" "$prefix/include/"

  echo "build-windows-deps: $arch: GLFW from $(basename "$glfw_src")"
  quietly cmake -S "$glfw_src" -B "$work/glfw" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DGLFW_BUILD_EXAMPLES=OFF \
    -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=OFF
  quietly cmake --build "$work/glfw" --target glfw -j "$(nproc)"
  cp "$work/glfw/src/glfw3.dll" "$prefix/bin/"
  cp "$work/glfw/src/libglfw3dll.a" "$prefix/lib/"
  cp -r "$glfw_src/include/GLFW" "$prefix/include/"

  rm -rf "$work"
  echo "$stamp_text" >"$prefix/.stamp"
done
