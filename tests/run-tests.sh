#!/usr/bin/env bash
# Runs every test of a build directory on a private host X server and a private session bus.
#   tests/run-tests.sh [build-dir] [extra ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}; shift || true
[ -d "$build" ] || { echo "no build directory $build" >&2; exit 1; }

# A display number for the host X server that nobody holds.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/tmp/tq-test-xvfb-$n.log 2>&1 &
xvfb=$!
runtime=
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; [ -z "$runtime" ] || rm -rf "$runtime"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime=$(mktemp -d /tmp/tq-runtime.XXXXXX)
    export XDG_RUNTIME_DIR=$runtime
fi
chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
