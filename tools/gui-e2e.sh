#!/usr/bin/env bash
# Runs the real binaries on a virtual screen and drives them like a user: the
# simulated service on the built-in addresses, then the client; types an
# account and a password into the login window, waits for the main window,
# looks at the quotes board, switches to the K-line chart, buys one lot and
# closes the position with the three-key panel, and closes the window with its
# confirmation. Screenshots go to screenshots/.
#
# The client takes no arguments, so the service must be on the addresses the
# client knows: the script stops with a clear message when they are taken.
# The client runs from a copy of its program folder, so the trader's own
# saved login and layout stay untouched.
# Usage: tools/gui-e2e.sh [build dir]
# Exit codes: 0 passed, 1 failed, 77 cannot run here (no Xvfb or xdotool, or
# the built-in addresses are taken).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build}}
build=$(cd "$build" && pwd)
out=$PWD/screenshots
mkdir -p "$out"

for tool in Xvfb xdotool import compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "gui-e2e: $tool is missing (tools/setup-deps.sh installs it); skipped" >&2
    exit 77
  fi
done
for addr in 127.0.0.1:41205 127.0.0.2:41205 127.0.0.3:4450 127.0.0.3:4451 127.0.0.3:4460 127.0.0.3:4461; do
  if (exec 3<>"/dev/tcp/${addr%:*}/${addr#*:}") 2>/dev/null; then
    echo "gui-e2e: $addr is taken (is tools/run.sh or another chengling-sim running?);" \
         "the client only knows the built-in addresses, so the test cannot run now" >&2
    exit 77
  fi
done

cmake --build "$build" -j2 --target chengling-sim chengling >/dev/null

work=$(mktemp -d)
cleanup() {
  kill "${client:-}" "${sim:-}" 2>/dev/null || true
  wait "${client:-}" "${sim:-}" 2>/dev/null || true
  kill "${xvfb:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "gui-e2e: $*" >&2
  import -window root "$out/failure.png" 2>/dev/null || true
  [ -f "$work/client.log" ] && tail -n 20 "$work/client.log" >&2
  exit 1
}

# A free display number, chosen by the server itself.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY  # the real X server of the virtual screen
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "the virtual screen $DISPLAY does not answer"

# The program folder: the binary, its shipped files, and a layout with the
# usual indicators (moving averages over the candles, MACD and KDJ below).
app=$work/app
mkdir -p "$app"
cp "$build/src/app/chengling" "$build/src/app/TargetCondition.dat" \
   "$build/src/app/TradeTimeList.Json" "$app/"
cat >"$app/MainConfig.cfg" <<'CFG'
[Main]
Top=20
Left=20
Width=1400
Height=840
pnlTrade=230
[Kline]
Main=主图指标
Sub=MA
[KlineSub]
Main1=趋势指标
Sub1=MACD
Main2=超买超卖指标
Sub2=KDJ
CFG

"$build/sim/chengling-sim" --db "$work/sim.db" --tick-rate 4 2>"$work/sim.log" &
sim=$!
for _ in $(seq 1 100); do
  (exec 3<>/dev/tcp/127.0.0.1/41205) 2>/dev/null && break
  if ! kill -0 "$sim" 2>/dev/null; then
    if grep -qi "in use" "$work/sim.log"; then
      echo "gui-e2e: the built-in addresses were taken meanwhile (another run?); skipped" >&2
      exit 77
    fi
    fail "the simulator did not start: $(tail -n 3 "$work/sim.log")"
  fi
  sleep 0.1
done

"$app/chengling" >"$work/client.log" 2>&1 &
client=$!

# Waits up to $2 tenths of a second for a window of the client named $1.
find_window() {
  local name=$1 tries=${2:-100} id=""
  for _ in $(seq 1 "$tries"); do
    id=$(xdotool search --all --pid "$client" --name "$name" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

login=$(find_window "账户登录") || fail "the login window did not appear"
sleep 1  # the focus moves to the account edit half a second after showing
import -window root "$out/login.png"

# Like a user: account, Enter (to the password), password, Enter (log in).
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus "$login" 2>/dev/null || true
xdotool type --delay 40 "e2e$(date +%H%M%S)"
xdotool key Return
xdotool type --delay 40 "secret9"
sleep 0.3
import -window root "$out/login-typed.png"
xdotool key Return

main=$(find_window "澄岭交易终端" 300) || fail "the main window did not appear after the login"
# Shoots NAME.png, then NAME-later.png every second, for 10 s at most, until
# at least MIN pixels of the area CROP differ from the first; fails with WHAT
# when they never do.
require_live() {  # NAME CROP MIN WHAT
  local n=0
  import -window root "$out/$1.png"
  for _ in $(seq 1 10); do
    sleep 1
    import -window root "$out/$1-later.png"
    n=$(compare -metric AE -crop "$2" "$out/$1.png" "$out/$1-later.png" null: 2>&1 || true)
    n=${n%% *}
    if [ "${n:-0}" -ge "$3" ] 2>/dev/null; then return 0; fi
  done
  fail "$4 (only $n pixels changed in 10 s)"
}

sleep 3  # set-up, subscriptions and the first live quotes
# Live prices: the quotes board changes between two screenshots.
require_live main-quotes "900x420+40+110" 50 "the quotes board shows no live prices"

# The K-line chart: the "1" period button of the caption bar (window
# coordinates), then F4 hides and shows the trade panel.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool mousemove --window "$main" 259 34 click 1 2>/dev/null || true
sleep 0.3
xdotool key --window "$main" F4 2>/dev/null || true
sleep 0.3
xdotool key --window "$main" F4 2>/dev/null || true
sleep 3  # history loads on the pool, then live ticks
# The newest candle, the title's values and the volume label follow the
# ticks; a frozen chart changes no pixel.
require_live main-kline "1100x460+25+70" 50 "the K-line chart does not follow live ticks"

# An order like a trader's: "买  开" of the three-key panel at the opposite
# price, Yes in its confirmation; the service fills it and the position grid
# shows the line. Then "平  仓" closes it and the grid is empty again.
grid="950x180+440+650"
grid_diff() {  # pixels of the position grid that differ between two shots
  local n
  n=$(compare -metric AE -crop "$grid" "$1" "$2" null: 2>&1 || true)
  echo "${n%% *}"
}
# Waits up to 10 s until the grid differs from $1 by more (more=1) or fewer
# (more=0) than 300 pixels; the last shot is $3.
await_grid() {
  local base=$1 more=$2 shot=$3 n
  for _ in $(seq 1 50); do
    sleep 0.2
    import -window root "$shot"
    n=$(grid_diff "$base" "$shot")
    if [ "$more" = 1 ] && [ "${n:-0}" -gt 300 ] 2>/dev/null; then return 0; fi
    if [ "$more" = 0 ] && [ "${n:-0}" -lt 300 ] 2>/dev/null; then return 0; fi
  done
  return 1
}
import -window root "$out/order-before.png"
xdotool mousemove --window "$main" 164 706 click 1 2>/dev/null || true
sleep 0.8
import -window root "$out/order-confirm.png"
xdotool key alt+y
await_grid "$out/order-before.png" 1 "$out/order-filled.png" ||
  fail "no position line appeared after buying (see order-confirm.png)"
xdotool mousemove --window "$main" 353 706 click 1 2>/dev/null || true
sleep 0.8
import -window root "$out/close-position-confirm.png"
xdotool key alt+y
await_grid "$out/order-before.png" 0 "$out/order-closed.png" ||
  fail "the position line stayed after closing it (see close-position-confirm.png)"

# Close like a user: menu " 系统 ", its last item "退出软件", then Yes in the
# confirmation; every process must end within 5 s: the client, then the
# simulator, which tools/run.sh stops (SIGTERM) when the client has ended.
xdotool mousemove --window "$main" 30 8 click 1 2>/dev/null || true
sleep 0.4
xdotool key Up Return
sleep 0.6
import -window root "$out/close-confirm.png"
closed=$(date +%s%N)
xdotool key alt+y
for _ in $(seq 1 50); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$client" 2>/dev/null; then fail "the client did not end within 5 s of closing"; fi
wait "$client" || fail "the client ended with status $?"
client=""
kill "$sim" 2>/dev/null || true
while kill -0 "$sim" 2>/dev/null && [ $(($(date +%s%N) - closed)) -lt 5000000000 ]; do
  sleep 0.05
done
if kill -0 "$sim" 2>/dev/null; then
  fail "the simulator was still running 5 s after the window was closed"
fi
wait "$sim" 2>/dev/null || true
sim=""
echo "gui-e2e: every process ended $((($(date +%s%N) - closed) / 1000000)) ms after the close was confirmed"
echo "gui-e2e: passed; screenshots in $out/"
