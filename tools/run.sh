#!/usr/bin/env bash
# Builds and starts the simulated service and the client on this machine.
# The simulator listens on the built-in loopback addresses the client knows and
# stops when the client window closes. Arguments go to chengling-sim.
#   tools/run.sh                  # domestic and foreign service, default market
#   tools/run.sh --tick-rate 4    # a busier market
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
    bash tools/setup-deps.sh
  fi
  cmake -S . -B "$build"
fi

# The trading window comes with the client's windows; until then the chart
# demo shows the service's live market.
client_target=chengling
if ! cmake --build "$build" --target help | grep -q "^\.\.\. chengling$"; then
  client_target=chengling-chartdemo
fi
cmake --build "$build" -j2 --target chengling-sim "$client_target"

mkdir -p "$HOME/.local/share/chengling"
"$build/sim/chengling-sim" --db "$HOME/.local/share/chengling/chengling-sim.db" "$@" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
sleep 1
if ! kill -0 "$sim_pid" 2>/dev/null; then
  echo "chengling-sim did not start (is another one already running?)" >&2
  exit 1
fi

if [ "$client_target" = chengling ]; then
  "$build/src/app/chengling"
else
  "$build/src/chart/chengling-chartdemo" --query 127.0.0.3:4451 --subscribe 127.0.0.3:4450
fi
