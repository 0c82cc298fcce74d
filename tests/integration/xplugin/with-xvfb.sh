#!/usr/bin/env bash
# Runs a command on a private host X server of its own, so that pointer moves, clicks and
# stacking checks cannot meet windows of tests that run at the same time. XVFB_ARGS adds options
# of the host server (for instance "-extension MIT-SHM" for a host without shared memory).
set -euo pipefail
tmp=$(mktemp -d /tmp/tq-xplugin.XXXXXX)
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp ${XVFB_ARGS:-} 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
for _ in $(seq 1 200); do
    [ -s "$tmp/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$tmp/display" ] || { echo "host X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
"$@"
