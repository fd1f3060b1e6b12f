#!/usr/bin/env bash
# check_exports.sh <plugin-folder>: the module library's dynamic symbol table
# defines exactly the five libobs exports, beautify_get_interface and
# beautify_get_diagnostics, and the library finds the face backend beside
# itself (or, installed system-wide, in its helper folder).
set -euo pipefail
bin="$(readlink -f "$1")/bin/64bit"
lib="$bin/obs-glowcam.so"
fail=0

expected="beautify_get_diagnostics
beautify_get_interface
obs_module_description
obs_module_load
obs_module_set_pointer
obs_module_unload
obs_module_ver"
actual=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the expected seven:"
  diff <(echo "$expected") <(echo "$actual") || true
  fail=1
fi

dynamic=$(readelf -d "$lib")
grep -q 'NEEDED.*\[libst_mobile\.so\]' <<<"$dynamic" || { echo "libst_mobile.so is not needed"; fail=1; }
# Its own folder, after the helper folder of a system-wide install.
runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ "$runpath" = '$ORIGIN/obs-glowcam:$ORIGIN' ] || { echo "run path is '$runpath'"; fail=1; }
[ -f "$bin/libst_mobile.so" ] || { echo "libst_mobile.so is not beside the module"; fail=1; }
[ -z "$(ls "$bin" | grep '^libobs-glowcam')" ] || { echo "module library carries a lib prefix"; fail=1; }

# Resolved from beside the module, whatever the caller's library path says.
resolved=$(cd / && env -u LD_LIBRARY_PATH ldd "$lib" | awk '/libst_mobile\.so/ { print $3 }')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$bin/libst_mobile.so")" ] ||
  { echo "libst_mobile.so resolves to '$resolved'"; fail=1; }

[ $fail -eq 0 ] && echo "exports and dependencies as expected"
exit $fail
