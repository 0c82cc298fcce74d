#!/usr/bin/env bash
# Installs what is missing, then configures and builds Tamarack into build/ (or $TQ_BUILD_DIR).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TQ_BUILD_DIR:-$top/build}
bash "$top/.ci/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
