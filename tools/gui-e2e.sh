#!/usr/bin/env bash
# Runs the real binaries on a virtual screen and drives them like a user:
# the simulated service, then the chart demo following its live market; keys
# zoom and scroll the K-line window; screenshots go to screenshots/.
# Usage: tools/gui-e2e.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
out=screenshots
mkdir -p "$out"

cmake --build "$build" -j2 --target chengling-sim chengling-chartdemo >/dev/null

display=:${GUI_E2E_DISPLAY:-97}
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp &
xvfb=$!
work=$(mktemp -d)
cleanup() {
  kill "${demo:-}" "${sim:-}" 2>/dev/null || true
  wait "${demo:-}" "${sim:-}" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display

# Its own ports, so a service already running on the built-in ones is left alone.
"$build/sim/chengling-sim" --db "$work/sim.db" --tick-rate 4 \
  --domestic-trade 127.0.0.1:0 --foreign-trade off \
  --domestic-md-sub 127.0.0.1:47450 --domestic-md-query 127.0.0.1:47451 \
  --foreign-md-sub off --foreign-md-query off 2>"$work/sim.log" &
sim=$!
sleep 1

"$build/src/chart/chengling-chartdemo" --query 127.0.0.1:47451 --subscribe 127.0.0.1:47450 &
demo=$!

window=""
for _ in $(seq 1 50); do
  window=$(xdotool search --pid "$demo" 2>/dev/null | tail -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "gui-e2e: the chart demo showed no window" >&2
  exit 1
fi
xdotool windowfocus "$window" 2>/dev/null || true
sleep 3  # history loads and live ticks arrive
import -window root "$out/chartdemo-live.png"

# Click into the K-line pane, then zoom in twice and scroll back a few bars
# from the keyboard, as a trader would.
xdotool mousemove --window "$window" 520 200 click 1 2>/dev/null
sleep 0.3
xdotool key Up Up 2>/dev/null
sleep 0.5
xdotool key Left Left Left Left Left Left Left Left 2>/dev/null
sleep 1
import -window root "$out/chartdemo-zoomed.png"

kill -0 "$demo" || { echo "gui-e2e: the chart demo died" >&2; exit 1; }
echo "gui-e2e: screenshots in $out/"
