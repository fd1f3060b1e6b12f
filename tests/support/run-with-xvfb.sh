#!/usr/bin/env bash
# Runs a command under a private Xvfb of its own: picks a free display,
# waits until the server accepts clients, and stops it afterwards.
set -u
command -v Xvfb >/dev/null || { echo "run-with-xvfb: Xvfb is not installed" >&2; exit 1; }
xdir=$(mktemp -d)
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp -noreset 4>"$xdir/display" \
  >"$xdir/log" 2>&1 &
xpid=$!
for _ in $(seq 1 200); do
  [ -s "$xdir/display" ] && break
  kill -0 $xpid 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$xdir/display" ]; then
  echo "run-with-xvfb: Xvfb did not start:" >&2; cat "$xdir/log" >&2
  rm -rf "$xdir"; exit 1
fi
export DISPLAY=":$(head -n1 "$xdir/display")"
"$@"
rc=$?
kill $xpid 2>/dev/null; wait $xpid 2>/dev/null
rm -rf "$xdir"
exit $rc
