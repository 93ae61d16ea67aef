#!/usr/bin/env bash
# Builds everything and runs every test. Usage: tools/test.sh [extra cmake args]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash tools/setup-deps.sh
fi

build=${BUILD_DIR:-build}
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

cmake -S . -B "$build" -DCHENGLING_WERROR=$werror "$@"
cmake --build "$build" -j2
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 --timeout 300
