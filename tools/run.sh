#!/usr/bin/env bash
# Installs what is missing, builds, and starts the simulated service and the
# client on this machine. The service listens on the built-in loopback
# addresses the client knows; one that is already running there is used as it
# is. A service started here stops when the client ends. Arguments go to
# chengling-sim.
#   tools/run.sh                  # domestic and foreign service, default market
#   tools/run.sh --tick-rate 4    # a busier market
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; start one (e.g. 'Xvfb :1 & export DISPLAY=:1', or log in to a desktop) or run tools/gui-e2e.sh, which brings its own" >&2
  exit 1
fi

if [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1; then
  bash tools/setup-deps.sh
fi
build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build"
fi
cmake --build "$build" -j2 --target chengling-sim chengling

sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if (exec 3<>/dev/tcp/127.0.0.1/41205) 2>/dev/null; then
  echo "run.sh: a service already answers on 127.0.0.1:41205; using it"
else
  mkdir -p "$HOME/.local/share/chengling"
  "$build/sim/chengling-sim" --db "$HOME/.local/share/chengling/chengling-sim.db" "$@" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/41205) 2>/dev/null && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "run.sh: chengling-sim did not start (are its addresses taken by another program?)" >&2
      exit 1
    fi
    sleep 0.1
  done
fi

"$build/src/app/chengling"
