#!/usr/bin/env bash
# Soak run: the simulated service at a high quote rate and a headless client
# (the real client core: login, every instrument subscribed, a resting order
# placed and cancelled in a loop) for a while, and with --gui the real
# program beside them on a virtual screen (Xvfb), logged in like a user and
# left on the K-line chart. Samples each process's memory (RSS) and thread
# count at the start, every minute and at the end, with the headless client's
# message backlog and latency and, with --gui, how long the window takes to
# answer. Prints a table; exits 1 on growth or errors, 2 when it cannot start.
#
#   tools/soak.sh [--minutes N] [--quiet-minutes Q] [--rate UPDATES_PER_S]
#                 [--gui] [--no-build] [--keep]
#
# The run lasts N minutes (default 10); orders stop for its last Q minutes
# (default 1) while the quotes go on. Memory is judged in two parts, because
# part of the growth is by design: the client keeps every order of the day
# (about 1.5 kB per order placed and cancelled); the service keeps its
# finished orders in its database, and only their numbers and references
# (tens of bytes) in memory, while the database's page caches fill (a few
# MiB, reached after some thousands of orders: a short run sees it all).
#   - While trading, from the reference mark (2 minutes in: the service's
#     recent-tick memory fills in the first minute; 1 minute or the start on
#     short runs) to the start of the quiet minutes: RSS growth per order
#     placed at most 3 kB for the client (twice what it keeps by design) and
#     3 kB for the service (its page caches filling over a 10-minute run's
#     2,000 orders; when it kept the day in memory, 4 kB and growing).
#   - Quiet (no orders, quotes at full rate), from its start to the end: RSS
#     growth at most 1 MiB for each process. Without quiet minutes (Q = 0) the
#     memory rule is RSS at the end at most 1.2 times the reference mark.
#   - The window (--gui) places no orders: its RSS at the end at most 1 MiB
#     above the reference mark plus 16 kB per minute after it (the K-line
#     chart adds a bar a minute and the tick list keeps its last ticks).
# Also a failure: a process's thread count at the end different from the
# reference mark, the client's message backlog at the end above 1,000 (a
# healthy client delivers within milliseconds), the client's errors (orders
# refused, reports missing), links lost, anything on its error output, error
# lines in the service's log, a process that died, and with --gui a window
# ping left unanswered for 5 s.
#
# UI latency (--gui): every 100 ms the window gets the ping a window manager
# sends (_NET_WM_PING, build/bench/ui_ping), which Qt answers from its main
# thread: the time to the answer is how long a click would wait there. The
# table shows the median, the 99th percentile and the worst of each minute.
#
# --gui uses the built-in addresses (the program takes no others) and needs
# Xvfb and xdotool: it does not start while they are taken (tools/run.sh,
# tools/gui-e2e.sh or the gui_e2e test running). Not run by CI; run it by
# hand on a quiet machine (nice -n 5 for every process). --keep leaves the
# work folder (logs, database, screenshots) behind.
set -euo pipefail

minutes=10
quiet=1
rate=20000
build=1
keep=0
gui=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --minutes) minutes="${2:-}"; shift 2 ;;
        --quiet-minutes) quiet="${2:-}"; shift 2 ;;
        --rate) rate="${2:-}"; shift 2 ;;
        --gui) gui=1; shift ;;
        --no-build) build=0; shift ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,46p' "$0"; exit 0 ;;
        *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [[ "$minutes" -lt 1 ]]; then
    echo "soak.sh: --minutes needs a whole number of at least 1" >&2
    exit 2
fi
if ! [[ "$quiet" =~ ^[0-9]+$ ]] || [[ "$quiet" -ge "$minutes" ]]; then
    echo "soak.sh: --quiet-minutes needs a whole number below --minutes" >&2
    exit 2
fi
if ! [[ "$rate" =~ ^[0-9]+$ ]] || [[ "$rate" -lt 1 ]]; then
    echo "soak.sh: --rate needs a whole number of at least 1" >&2
    exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
bdir="${CHENGLING_BUILD_DIR:-$root/build}"
targets=(chengling-sim soak_client)
[[ $gui -eq 1 ]] && targets+=(chengling ui_ping)
if [[ $build -eq 1 ]]; then
    [[ -f "$bdir/CMakeCache.txt" ]] || cmake -S "$root" -B "$bdir" >/dev/null
    cmake --build "$bdir" -j2 --target "${targets[@]}" >/dev/null
fi
sim="$bdir/sim/chengling-sim"
client="$bdir/bench/soak_client"
program="$bdir/src/app/chengling"
pinger="$bdir/bench/ui_ping"
needed=("$sim" "$client")
[[ $gui -eq 1 ]] && needed+=("$program" "$pinger")
for f in "${needed[@]}"; do
    [[ -x "$f" ]] || { echo "soak.sh: $f is not built" >&2; exit 2; }
done

port_free() { ! (exec 3<>"/dev/tcp/${1%:*}/${1#*:}") 2>/dev/null; }
if [[ $gui -eq 1 ]]; then
    for tool in Xvfb xdotool xdpyinfo import; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "soak.sh: --gui needs $tool (tools/setup-deps.sh installs it)" >&2; exit 2; }
    done
    # The program knows only the built-in addresses; the foreign entry stays
    # off, so the quote rate is the domestic entry's alone.
    trade="127.0.0.1:41205"
    mdsub="127.0.0.3:4450"
    mdquery="127.0.0.3:4451"
    for a in "$trade" "$mdsub" "$mdquery" 127.0.0.2:41205 127.0.0.3:4460 127.0.0.3:4461; do
        port_free "$a" || {
            echo "soak.sh: $a is taken (tools/run.sh, gui-e2e or another soak running?);" \
                 "--gui needs the built-in addresses" >&2
            exit 2
        }
    done
else
    # Three free loopback ports next to each other.
    for _ in $(seq 50); do
        base=$((20000 + RANDOM % 30000))
        if port_free "127.0.0.1:$base" && port_free "127.0.0.1:$((base + 1))" &&
            port_free "127.0.0.1:$((base + 2))"; then break; fi
    done
    trade="127.0.0.1:$base"
    mdsub="127.0.0.1:$((base + 1))"
    mdquery="127.0.0.1:$((base + 2))"
fi

work="$(mktemp -d /tmp/cl_soak.XXXXXX)"
sim_pid=""
client_pid=""
xvfb_pid=""
gui_pid=""
ping_pid=""
cleanup() {
    local p
    for p in "$ping_pid" "$gui_pid" "$client_pid" "$sim_pid"; do
        [[ -n "$p" ]] && kill "$p" 2>/dev/null || true
    done
    wait $ping_pid $gui_pid $client_pid $sim_pid 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && { kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; }
    if [[ $keep -eq 0 ]]; then rm -rf "$work"; else echo "work folder: $work"; fi
}
trap cleanup EXIT

nice -n 5 "$sim" --db "$work/sim.db" --quote-rate "$rate" --log-level warn \
    --domestic-trade "$trade" --domestic-md-sub "$mdsub" --domestic-md-query "$mdquery" \
    --foreign-trade off --foreign-md-sub off --foreign-md-query off \
    >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 300); do
    if ! port_free "$trade" && ! port_free "$mdquery"; then break; fi
    kill -0 "$sim_pid" 2>/dev/null || { echo "soak.sh: the service did not start:" >&2; cat "$work/sim.log" >&2; exit 2; }
    sleep 0.1
done

# --- the window, logged in like a user, on the K-line chart ---
gui_fail() {
    echo "soak.sh: $*" >&2
    [[ -n "${DISPLAY:-}" ]] && import -window root "$work/gui-failure.png" 2>/dev/null || true
    [[ -f "$work/gui.log" ]] && tail -n 20 "$work/gui.log" >&2
    exit 2
}
find_window() {  # name tenths-of-a-second
    local id=""
    for _ in $(seq 1 "$2"); do
        id=$(xdotool search --all --pid "$gui_pid" --name "$1" 2>/dev/null | tail -n 1 || true)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        kill -0 "$gui_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
if [[ $gui -eq 1 ]]; then
    Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
    [[ -s "$work/display" ]] || gui_fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    # The program folder: the binary, its shipped files and a window size
    # that fits the screen (the trader's own files stay untouched).
    app="$work/app"
    mkdir -p "$app"
    cp "$program" "$bdir/src/app/TargetCondition.dat" "$bdir/src/app/TradeTimeList.Json" "$app/"
    printf '[Main]\nTop=20\nLeft=20\nWidth=1400\nHeight=840\npnlTrade=230\n' >"$app/MainConfig.cfg"
    nice -n 5 "$app/chengling" >"$work/gui.log" 2>&1 &
    gui_pid=$!
    login=$(find_window "账户登录" 300) || gui_fail "the login window did not appear"
    sleep 1  # the focus moves to the account edit half a second after showing
    xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus "$login" 2>/dev/null || true
    xdotool type --delay 40 "gui$(date +%H%M%S)"  # at most 12 characters
    xdotool key Return
    xdotool type --delay 40 "secret9"
    xdotool key Return
    main=$(find_window "澄岭交易终端" 600) || gui_fail "the main window did not appear after the login"
    sleep 3
    # The "1" period button of the caption bar: the one-minute K-line chart.
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" 259 34 click 1 2>/dev/null || true
    sleep 3
    import -window root "$work/gui-start.png" 2>/dev/null || true
    "$pinger" --window "$main" --every-ms 100 --report 60 >"$work/ping.out" 2>"$work/ping.err" &
    ping_pid=$!
fi

seconds=$((minutes * 60))
trading=$(((minutes - quiet) * 60))
# The client outlives the last minute's sample by a little.
nice -n 5 "$client" --trade "$trade" --md-sub "$mdsub" --md-query "$mdquery" \
    --seconds $((seconds + 15)) --quiet-after "$trading" --report 60 \
    >"$work/client.out" 2>"$work/client.err" &
client_pid=$!

# Figures of a process: "rss_kb threads", or "- -" when it is gone.
figures() {
    [[ -z "$1" ]] && { echo "- -"; return; }
    awk '/^VmRSS:/ {r=$2} /^Threads:/ {t=$2} END {if (r == "") print "- -"; else print r, t}' \
        "/proc/$1/status" 2>/dev/null || echo "- -"
}
# A field of the last line starting with $1 in file $2.
field_of() {  # prefix-regex file key
    grep -E "$1" "$2" 2>/dev/null | tail -1 | tr ' ' '\n' | awk -F= -v k="$3" '$1 == k {print $2}'
}
field() { field_of '^soak(-end)? ' "$work/client.out" "$1"; }
pfield() { field_of '^ping ' "$work/ping.out" "$1"; }
v() { local x; x=$("$@" || true); echo "${x:--}"; }

# Row fields: label sim_rss sim_thr client_rss client_thr backlog backlog_max
# latency quotes orders errors gui_rss gui_thr ui_p50 ui_p99 ui_worst ui_late
rows=()
sample() {  # label
    local s c g="- -" p="- - - -"
    s=$(figures "$sim_pid")
    c=$(figures "$client_pid")
    if [[ $gui -eq 1 ]]; then
        g=$(figures "$gui_pid")
        p="$(v pfield p50_ms) $(v pfield p99_ms) $(v pfield worst_ms) $(v pfield late)"
    fi
    rows+=("$1 $s $c $(v field backlog) $(v field backlog_max) $(v field msg_latency_ms) $(v field quotes) $(v field orders) $(v field errors) $g $p")
}

# Wait for the login before the first sample: the start is the logged-in client.
for _ in $(seq 600); do
    grep -q '^soak start' "$work/client.out" 2>/dev/null && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
done
sample "start"
started=$(date +%s)
for m in $(seq 1 "$minutes"); do
    while (($(date +%s) < started + m * 60)); do
        kill -0 "$client_pid" 2>/dev/null || break 2
        sleep 1
    done
    # The client and the pinger write their minute lines right at the
    # minute; give them a moment.
    sleep 2
    sample "${m}min"
done
[[ $gui -eq 1 ]] && import -window root "$work/gui-end.png" 2>/dev/null || true
client_rc=0
wait "$client_pid" || client_rc=$?
client_pid=""
sample "end"  # the service (and the window) still run; the client is gone ("-")

if [[ $gui -eq 1 ]]; then
    printf '\n%-6s %9s %7s %9s %7s %7s %8s %7s %9s %6s %6s %9s %7s %6s %6s %8s %5s\n' \
        sample sim_rss sim_thr cli_rss cli_thr backlog bl_max lat_ms quotes orders errors \
        gui_rss gui_thr ui_p50 ui_p99 ui_worst late
    for r in "${rows[@]}"; do
        # shellcheck disable=SC2086
        printf '%-6s %9s %7s %9s %7s %7s %8s %7s %9s %6s %6s %9s %7s %6s %6s %8s %5s\n' $r
    done
else
    printf '\n%-7s %10s %8s %10s %8s %8s %11s %10s %10s %8s %7s\n' \
        sample sim_rss_kb sim_thr client_rss client_thr backlog backlog_max latency_ms quotes orders errors
    for r in "${rows[@]}"; do
        read -r l sr st cr ct b bm lat q o e _ <<<"$r"
        printf '%-7s %10s %8s %10s %8s %8s %11s %10s %10s %8s %7s\n' \
            "$l" "$sr" "$st" "$cr" "$ct" "$b" "$bm" "$lat" "$q" "$o" "$e"
    done
fi
echo
grep -E '^soak' "$work/client.out" | sed 's/^/client: /'
[[ $gui -eq 1 ]] && grep -E '^ping' "$work/ping.out" | sed 's/^/window: /'

fail=0
problem() { echo "FAIL: $*"; fail=1; }
# The reference mark: 2 minutes in (1 minute, or the start, when fewer
# minutes of trading).
trading_minutes=$((minutes - quiet))
ref_index=$((trading_minutes >= 3 ? 2 : trading_minutes - 1))
quiet_index=$trading_minutes
last_index=$minutes  # the last sample with the client alive
end_index=$((${#rows[@]} - 1))
row() { echo "${rows[$1]:-}"; }
col() {  # row-index field-number (1 = label)
    row "$1" | awk -v n="$2" '{print $n}'
}
(( ${#rows[@]} == minutes + 2 )) || problem "the client ended early (after $(( ${#rows[@]} - 2 )) of $minutes samples)"
num() { [[ "$1" =~ ^[0-9]+$ ]]; }
# Growth per order while trading, and flat while quiet.
per_order() {  # name rss-field ceiling-bytes
    local r0 r1 o0 o1
    r0=$(col "$ref_index" "$2"); r1=$(col "$quiet_index" "$2")
    o0=$(col "$ref_index" 10); o1=$(col "$quiet_index" 10)
    num "$r0" && num "$r1" || { problem "$1: process gone"; return; }
    [[ "$o0" == "-" ]] && o0=0
    num "$o1" || { problem "$1: no order count"; return; }
    if ((o1 > o0)); then
        local b=$(((r1 - r0) * 1024 / (o1 - o0)))
        echo "$1: $r0 kB -> $r1 kB over $((o1 - o0)) orders: $b bytes per order (ceiling $3)"
        ((b <= $3)) || problem "$1 grew $b bytes per order (ceiling $3)"
    else
        problem "$1: no orders placed between the reference mark and the quiet minutes"
    fi
}
flat() {  # name rss-field from-index to-index ceiling-kB
    local r0 r1
    r0=$(col "$3" "$2"); r1=$(col "$4" "$2")
    num "$r0" && num "$r1" || { problem "$1: process gone"; return; }
    echo "$1: $r0 kB -> $r1 kB ($((r1 - r0)) kB, ceiling $5 kB)"
    ((r1 - r0 <= $5)) || problem "$1 RSS grew $((r1 - r0)) kB (ceiling $5 kB)"
}
ratio() {  # name rss-field from-index to-index
    local r0 r1
    r0=$(col "$3" "$2"); r1=$(col "$4" "$2")
    num "$r0" && num "$r1" || { problem "$1: process gone"; return; }
    echo "$1: $r0 kB -> $r1 kB (ceiling 1.2 times)"
    ((r1 * 10 <= r0 * 12)) || problem "$1 RSS grew from $r0 kB to $r1 kB"
}
if ((quiet > 0)); then
    echo "memory while trading (reference mark ${ref_index} min to ${quiet_index} min):"
    per_order "  service" 2 3072
    per_order "  client" 4 3072
    echo "memory in the quiet minutes (${quiet_index} min to the end, no orders):"
    flat "  service" 2 "$quiet_index" "$end_index" 1024
    flat "  client" 4 "$quiet_index" "$last_index" 1024
else
    ratio "service" 2 "$ref_index" "$end_index"
    ratio "client" 4 "$ref_index" "$last_index"
fi
if [[ $gui -eq 1 ]]; then
    echo "window memory (reference mark ${ref_index} min to the end):"
    flat "  window" 12 "$ref_index" "$end_index" $((1024 + 16 * (minutes - ref_index)))
    [[ "$(col "$ref_index" 13)" == "$(col "$end_index" 13)" ]] ||
        problem "window threads changed from $(col "$ref_index" 13) to $(col "$end_index" 13)"
    late=$(awk '/^ping / {for (i = 1; i <= NF; ++i) if ($i ~ /^late=/) {split($i, a, "="); s += a[2]}} END {print s + 0}' "$work/ping.out")
    ((late == 0)) || problem "the window left $late pings unanswered for 5 s"
    [[ -s "$work/ping.err" ]] && { problem "ui_ping:"; head -5 "$work/ping.err"; }
    kill -0 "$gui_pid" 2>/dev/null || problem "the window died"
fi
[[ "$(col "$ref_index" 3)" == "$(col "$end_index" 3)" ]] ||
    problem "service threads changed from $(col "$ref_index" 3) to $(col "$end_index" 3)"
[[ "$(col "$ref_index" 5)" == "$(col "$last_index" 5)" ]] ||
    problem "client threads changed from $(col "$ref_index" 5) to $(col "$last_index" 5)"
end_backlog=$(field backlog || true)
[[ -n "$end_backlog" && "$end_backlog" -le 1000 ]] || problem "client backlog at the end: ${end_backlog:-none}"
errors=$(field errors || true)
[[ "${errors:-1}" == "0" ]] || problem "client errors: ${errors:-no report}"
lost=$(field lost || true)
[[ "${lost:-1}" == "0" ]] || problem "links lost: ${lost:-no report}"
[[ $client_rc -eq 0 ]] || problem "client exit code $client_rc"
if [[ -s "$work/client.err" ]]; then
    problem "client error output:"
    head -20 "$work/client.err"
fi
if grep -q 'level=error' "$work/sim.log"; then
    problem "service errors:"
    grep 'level=error' "$work/sim.log" | head -20
fi
kill -0 "$sim_pid" 2>/dev/null || problem "the service died"
quotes=$(field quotes || true)
echo "quote messages per second at the client: $(( ${quotes:-0} / (seconds > 0 ? seconds : 1) ))"
if [[ $fail -eq 0 ]]; then
    echo "soak: passed ($minutes min, the last $quiet without orders, $rate updates/s$([[ $gui -eq 1 ]] && echo ", with the window"))"
fi
exit $fail
