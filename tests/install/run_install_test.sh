#!/usr/bin/env bash
# Installs the build the way a user would and loads the plugins from there
# with real libobs:
#   prefix  cmake --install BUILD --prefix <temporary folder>
#   deb     cpack -G DEB, then the package unpacked with dpkg-deb (its /usr)
# Checks the files laid out (the notices and Debian's copyright file
# among them, check_copyright.py), their RUNPATHs and that no build path is
# compiled into them, then runs LOADER (installed_plugins_test) on the
# prefix with a wrapper around the installed checker that notes each run.
# usage: run_install_test.sh prefix|deb BUILD CMAKE CPACK LOADER PLUGIN_DIR DATA_DIR DOC_DIR
set -euo pipefail
mode=$1 build=$2 cmake=$3 cpack=$4 loader=$5 plugin_rel=$6 data_rel=$7 doc_rel=$8
# The checkout that was built (the package test builds a copy of this one).
source_dir=${GLOWCAM_INSTALL_TEST_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

case $mode in
prefix)
  "$cmake" --install "$build" --prefix "$work/prefix" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; fail "cmake --install failed"; }
  root=$work/prefix
  ;;
deb)
  (cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") \
    >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "cpack -G DEB failed"; }
  debs=("$work"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
  deb=${debs[0]}
  [ "$(dpkg-deb -f "$deb" Package)" = obs-glowcam ] || fail "package name"
  depends=$(dpkg-deb -f "$deb" Depends)
  for need in obs-studio libobs0 libyuv0 libglfw3; do
    [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
  done
  # Everything goes below /usr.
  outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v -e '^\./$' -e '^\./usr/' || true)
  [ -z "$outside" ] || fail "files outside /usr: $outside"
  dpkg-deb -x "$deb" "$work/root"
  # Where Debian's policy wants it, whatever the doc folder is set to.
  [ -f "$work/root/usr/share/doc/obs-glowcam/copyright" ] ||
    fail "the package has no /usr/share/doc/obs-glowcam/copyright"
  root=$work/root/usr
  ;;
*) fail "unknown mode $mode" ;;
esac

# The layout, file by file.
expected=(
  "$plugin_rel/obs-glowcam.so"
  "$plugin_rel/obs-glowcam/libst_mobile.so"
  "$plugin_rel/obs-glowcam/opengl_check.exe"
  "$data_rel/obs-glowcam/M_SenseME_Face_Video_5.3.3.model"
  "$data_rel/obs-glowcam/blazeface_back_256.bin"
  "$data_rel/obs-glowcam/blazeface_front_128.bin"
  "$data_rel/obs-glowcam/landmarks_68.bin"
  "$plugin_rel/obs-glowcam-filter.so"
  "$data_rel/obs-glowcam-filter/locale/en-US.ini"
  "$doc_rel/LICENSE"
  "$doc_rel/THIRD-PARTY.md"
  "$doc_rel/copyright"
)
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f | sed 's|^\./||' | sort) ||
  fail "the installed files differ from the layout (< expected, > installed)"
for notice in LICENSE THIRD-PARTY.md packaging/copyright; do
  cmp -s "$root/$doc_rel/$(basename "$notice")" "$source_dir/$notice" ||
    fail "$doc_rel/$(basename "$notice") is not the checkout's $notice"
done
# Debian's copyright file in its machine-readable format, at one with the
# licence and the third-party notice installed beside it.
python3 "$source_dir/tests/install/check_copyright.py" "$root/$doc_rel/copyright" \
  "$root/$doc_rel/THIRD-PARTY.md" "$root/$doc_rel/LICENSE" || fail "the copyright file"

# The module reaches its backend by its own location only, and nothing
# outside debugging information names the build or source folder.
runpath=$(readelf -d "$root/$plugin_rel/obs-glowcam.so" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/obs-glowcam:$ORIGIN' ] || fail "obs-glowcam.so RUNPATH is '$runpath'"
while IFS= read -r elf; do
  if readelf -d "$elf" | grep -E '\((RUNPATH|RPATH)\)' | grep -v "\[\$ORIGIN" >/dev/null; then
    fail "$elf has a search path outside its own folder"
  fi
  strip --strip-debug -o "$work/stripped" "$elf"
  ! grep -aqF -e "$build" -e "$source_dir" "$work/stripped" || fail "$elf names a build path"
done < <(find "$root" -type f \( -name '*.so' -o -name '*.exe' \))

# Each run of the installed checker is noted, then the real one runs.
checker=$root/$plugin_rel/obs-glowcam/opengl_check.exe
mv "$checker" "$checker.real"
printf '#!/bin/sh\necho "ran $0" >> "%s"\nexec "$0.real" "$@"\n' "$work/checker-runs" >"$checker"
chmod 755 "$checker"

"$loader" "$root" "$work/checker-runs" --gtest_filter=-*Filter*
"$loader" "$root" "$work/checker-runs" --gtest_filter=*Filter*
