#!/usr/bin/env bash
# Sets up, builds and runs Tamarack. Without a display it starts a private host X server
# (Xvfb) and a private session bus; arguments go to Tamarack.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TQ_BUILD_DIR:-$top/build}
bash "$top/scripts/build.sh"
app="$build/Tamarack.app/Contents/MacOS/Tamarack"

# The polkit action of the privileged launcher (publishing and updating bottles for all users).
policy="$build/Tamarack.app/Contents/Resources/com.pelbrook.Tamarack.tqbounce.policy"
if [ -f "$policy" ] && [ -d /usr/share/polkit-1/actions ]; then
    if [ "$(id -u)" -eq 0 ]; then
        install -m 0644 "$policy" /usr/share/polkit-1/actions/
    elif sudo -n true 2>/dev/null; then
        sudo install -m 0644 "$policy" /usr/share/polkit-1/actions/
    fi
fi

if [ -z "${DISPLAY:-}" ]; then
    n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    echo "Tamarack runs on a private host display $DISPLAY" >&2
fi
run=("$app" "$@")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    run=(dbus-run-session -- "${run[@]}")
fi
if [ -n "${xvfb:-}" ]; then
    # Not exec'd: the private host X server is ended when Tamarack is.
    status=0
    "${run[@]}" || status=$?
    exit "$status"
fi
exec "${run[@]}"
