#!/usr/bin/env bash
# Builds the plugin the way a distribution packages it and checks what a
# packager relies on (tests/package/CMakeLists.txt).
# usage: run_package_build.sh CMAKE CPACK LOADER PLUGIN_DIR DATA_DIR DOC_DIR
#                             DETECTOR_ONNX VERIFIER_ONNX LANDMARK_FILE
set -euo pipefail
cmake=$1 cpack=$2 loader=$3 plugin_rel=$4 data_rel=$5 doc_rel=$6
detector=$7 verifier=$8 landmarks=$9
checkout=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${GLOWCAM_PACKAGE_JOBS:-2}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
step() { echo "--- $*"; }

# A clean copy: the files git tracks, as the working tree has them, and
# nothing else (no build folder, no cache, nothing untracked).
git -C "$checkout" rev-parse --git-dir >/dev/null 2>&1 || fail "$checkout is not a git checkout"
src=$work/glowcam
mkdir -p "$src"
(cd "$checkout" && git ls-files -z | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar --null -T - -cf -) | tar -xf - -C "$src"

# The networks in a folder of the packager's own; the predictor where
# Debian's libdlib-data puts it.
models=$work/models
mkdir -p "$models"
cp "$detector" "$verifier" "$models/"

# No HOME, no cache variables, no network (when the kernel lets us make a
# network namespace of our own).
isolated=(env -u HOME -u XDG_CACHE_HOME -u GLOWCAM_MODEL_CACHE)
if unshare --net true 2>/dev/null; then
  isolated=(unshare --net "${isolated[@]}")
else
  echo "package test: no network namespace here; the build runs with the network"
fi
configure() { "${isolated[@]}" "$cmake" -S "$1" -B "$2" -G Ninja "${@:3}"; }
plugin_only=(-DGLOWCAM_BUILD_TESTS=OFF -DGLOWCAM_LANDMARK_FILE="$landmarks")

step "configuring with HOME pointing nowhere and no model folder fails and names the inputs"
if (cd "$work" && "${isolated[@]}" HOME=/nonexistent "$cmake" -S "$src" -B "$work/no-models" -G Ninja \
  "${plugin_only[@]}") >"$work/no-models.log" 2>&1; then
  fail "configuring without the networks succeeded"
fi
for sum in $(cut -d' ' -f1 "$src/face/model/model-inputs.sha256"); do
  grep -q "$sum" "$work/no-models.log" || { cat "$work/no-models.log" >&2; fail "the error does not name $sum"; }
done
grep -q GLOWCAM_MODEL_CACHE "$work/no-models.log" || fail "the error does not name GLOWCAM_MODEL_CACHE"

step "configuring with a network that is not the expected one fails"
mkdir -p "$work/damaged"
cp "$models"/* "$work/damaged/"
printf 'x' | dd of="$work/damaged/$(basename "$verifier")" bs=1 seek=1000 conv=notrunc status=none
if configure "$src" "$work/damaged-build" "${plugin_only[@]}" -DGLOWCAM_MODEL_CACHE="$work/damaged" \
  >"$work/damaged.log" 2>&1; then
  fail "configuring with a damaged network succeeded"
fi
damaged_sum=$(sha256sum "$work/damaged/$(basename "$verifier")" | cut -d' ' -f1)
grep -q "$damaged_sum" "$work/damaged.log" ||
  { cat "$work/damaged.log" >&2; fail "the error does not name the damaged file's SHA-256"; }

step "without a build type the plugin is built as a release"
configure "$src" "$work/default-type" "${plugin_only[@]}" -DGLOWCAM_MODEL_CACHE="$models" \
  >"$work/default-type.log" 2>&1 || { cat "$work/default-type.log" >&2; fail "configure failed"; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/default-type/CMakeCache.txt" ||
  fail "no build type given, yet $(grep '^CMAKE_BUILD_TYPE' "$work/default-type/CMakeCache.txt")"

step "without libobs's CMake package, pkg-config finds it and the same plugin folders"
configure "$src" "$work/pkg-config" "${plugin_only[@]}" -DGLOWCAM_MODEL_CACHE="$models" \
  -DCMAKE_DISABLE_FIND_PACKAGE_libobs=ON >"$work/pkg-config.log" 2>&1 ||
  { cat "$work/pkg-config.log" >&2; fail "configuring with pkg-config's libobs failed"; }
grep -q 'libobs: pkg-config' "$work/pkg-config.log" || fail "libobs was not found through pkg-config"
for dir in PLUGIN DATA; do
  a=$(grep "^GLOWCAM_INSTALL_${dir}_DIR:" "$work/pkg-config/CMakeCache.txt")
  b=$(grep "^GLOWCAM_INSTALL_${dir}_DIR:" "$work/default-type/CMakeCache.txt")
  [ "$a" = "$b" ] || fail "pkg-config gives $a, the CMake package $b"
done

step "as a subproject nothing is installed and no package is made"
mkdir -p "$work/super"
cat >"$work/super/CMakeLists.txt" <<SUPER
cmake_minimum_required(VERSION 3.25)
project(super LANGUAGES C CXX)
add_subdirectory("$src" glowcam)
SUPER
configure "$work/super" "$work/super-build" -DGLOWCAM_MODEL_CACHE="$models" \
  -DGLOWCAM_LANDMARK_FILE="$landmarks" >"$work/super.log" 2>&1 ||
  { cat "$work/super.log" >&2; fail "configuring as a subproject failed"; }
grep -qx 'GLOWCAM_INSTALL:BOOL=OFF' "$work/super-build/CMakeCache.txt" || fail "GLOWCAM_INSTALL is not off"
grep -qx 'GLOWCAM_BUILD_TESTS:BOOL=OFF' "$work/super-build/CMakeCache.txt" || fail "tests are not off"
[ ! -e "$work/super-build/CPackConfig.cmake" ] || fail "a subproject makes a package"
"$cmake" --install "$work/super-build" --prefix "$work/super-prefix" >"$work/super-install.log" 2>&1 ||
  { cat "$work/super-install.log" >&2; fail "installing the superproject failed"; }
[ -z "$(find "$work/super-prefix" -type f 2>/dev/null)" ] ||
  fail "a subproject installs: $(find "$work/super-prefix" -type f)"
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$work/super-build/CMakeCache.txt" ||
  fail "a subproject set its parent's build type: $(grep '^CMAKE_BUILD_TYPE' "$work/super-build/CMakeCache.txt")"

step "the packager's build: Debian's flags, build type None, tests and benchmarks off"
build=$work/build
cflags=$(cd "$src" && dpkg-buildflags --get CFLAGS)
cxxflags=$(cd "$src" && dpkg-buildflags --get CXXFLAGS)
ldflags=$(cd "$src" && dpkg-buildflags --get LDFLAGS)
(cd "$src" && "${isolated[@]}" CFLAGS="$cflags" CXXFLAGS="$cxxflags" LDFLAGS="$ldflags" \
  "$cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  "${plugin_only[@]}" -DGLOWCAM_MODEL_CACHE="$models") >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; fail "configure failed"; }
grep -q '^libobs_DIR:PATH=/' "$build/CMakeCache.txt" || fail "libobs was not found through its CMake package"
# Nothing of the tests' or benchmarks' was looked for.
if grep -E '^(GTEST_[A-Z_]*|GTest_DIR|GMock_DIR|benchmark_DIR|OpenCV_DIR|XNNPACK[A-Z_]*):' \
  "$build/CMakeCache.txt"; then
  fail "a test or benchmark dependency was looked for"
fi
"${isolated[@]}" "$cmake" --build "$build" -j "$jobs" >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log" >&2; fail "the build failed"; }

# Every compiler call has the packager's optimisation and no other.
python3 - "$build/compile_commands.json" "$src" <<'PY'
import json, re, sys
commands, src = json.load(open(sys.argv[1])), sys.argv[2]
bad = []
for c in commands:
    if not c["file"].startswith(src + "/"):
        continue
    levels = re.findall(r"(?:^|\s)(-O\S*)", c["command"])
    if levels != ["-O2"]:
        bad.append(f'{c["file"][len(src) + 1:]}: {" ".join(levels)}')
if bad:
    sys.exit("compiled with optimisation flags other than the packager's -O2:\n  " + "\n  ".join(bad))
print(f"{len(commands)} compiler calls, each with the packager's -O2 only")
PY

# Both plugins are loadable modules (no soname, nothing links them).
for m in module/obs-glowcam filter/obs-glowcam-filter; do
  so=$(find "$build/plugin" -name "$(basename "$m").so")
  [ -n "$so" ] || fail "$(basename "$m").so was not built"
  ! readelf -d "$so" | grep -q '(SONAME)' || fail "$so has a soname: a shared library, not a module"
done

step "installed into a temporary prefix and loaded from there by libobs"
GLOWCAM_INSTALL_TEST_SOURCE=$src "$checkout/tests/install/run_install_test.sh" prefix "$build" "$cmake" \
  "$cpack" "$loader" "$plugin_rel" "$data_rel" "$doc_rel"
echo "package test: passed"
