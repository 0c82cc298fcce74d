#!/usr/bin/env bash
# Runs every test of a build directory on a private host X server and a private session bus.
#   tests/run-tests.sh [build-dir] [extra ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}; shift || true
[ -d "$build" ] || { echo "no build directory $build" >&2; exit 1; }

# The host X server takes a display number nobody holds and says which once it listens, and never
# resets (a reset between two tests refuses the next one's connections for a moment); the
# tests' own servers take theirs from TQ_DISPLAY_BASE on (tests/integration/tamarack_harness.py).
work=$(mktemp -d /tmp/tq-test-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
runtime=
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"; [ -z "$runtime" ] || rm -rf "$runtime"' EXIT
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "the host Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d /tmp/tq-runtime.XXXXXX)
    export XDG_RUNTIME_DIR=$runtime
fi
chmod 700 "$XDG_RUNTIME_DIR"

# Debian's wineserver makes a private folder (wine-XXXXXX) in the temporary folder at each start
# and leaves it with its lock file when it ends: those of this run's ended servers are removed
# (a folder whose server still listens keeps its socket and is left alone).
touch "$work/started"
sweep_wineserver_folders() {
    local tmp=${TMPDIR:-/tmp} folder server recent=0
    for folder in "$tmp"/wine-??????; do
        [ -d "$folder" ] && [ -O "$folder" ] && [ "$folder" -nt "$work/started" ] || continue
        for server in "$folder"/server-*; do
            # A server that is starting makes its socket right after its lock: a folder changed
            # in the last seconds may be one.
            [ -d "$server" ] && [ ! -e "$server/socket" ] || continue
            [ -z "$(find "$server" -maxdepth 0 -newermt '-5 seconds')" ] || { recent=1; continue; }
            rm -f "$server/lock"
            rmdir "$server" 2>/dev/null || true
        done
        rmdir "$folder" 2>/dev/null || true
    done
    return $recent
}

status=0
dbus-run-session --config-file="$top/tests/session-bus.conf" -- ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" || status=$?
# The last tests' servers may have ended only just now: their folders are looked at again.
sweep_wineserver_folders || { sleep 6; sweep_wineserver_folders || true; }
exit "$status"
