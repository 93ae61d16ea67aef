#!/usr/bin/env bash
# Builds and starts the simulated service and the client on this machine.
# The simulator listens on the built-in loopback addresses the client knows;
# it stops when the client window is closed. Usage: tools/run.sh [sim flags]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
    bash tools/setup-deps.sh
  fi
  cmake -S . -B "$build"
fi
cmake --build "$build" -j2 --target chengling-sim chengling

sim="$build/sim/chengling-sim"
client="$build/src/app/chengling"
"$sim" "$@" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
sleep 0.5
if ! kill -0 "$sim_pid" 2>/dev/null; then
  echo "chengling-sim did not start (is another one already running?)" >&2
  exit 1
fi
"$client"
