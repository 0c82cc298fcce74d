#!/usr/bin/env bash
# Sets up, builds and runs every test (on a private Xvfb and session bus).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TQ_BUILD_DIR:-$top/build}
bash "$top/scripts/build.sh"
bash "$top/tests/run-tests.sh" "$build"
