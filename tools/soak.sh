#!/usr/bin/env bash
# Soak run: the simulated service at a high quote rate and a headless client
# (the real client core: login, every instrument subscribed, a resting order
# placed and cancelled in a loop) for a while, sampling each process's memory
# (RSS) and thread count at the start, every minute and at the end, with the
# client's message backlog and message latency. Prints a table; exits 1 on
# growth or errors, 2 when it cannot start.
#
#   tools/soak.sh [--minutes N] [--rate UPDATES_PER_S] [--no-build] [--keep]
#
# Growth, measured against the sample at the 2-minute mark (the service's
# recent-tick memory fills in the first minute; on shorter runs the 1-minute
# mark or the start): a process's RSS at the end above 1.2 times it, a
# process's thread count at the end different from it, or the client's
# message backlog at the end above 1,000 (a healthy client delivers within
# milliseconds). Errors: the client's own count (orders refused, reports
# missing), links lost, anything on the client's error output, error lines in
# the service's log, a process that died.
#
# Not run by CI; run it by hand on a quiet machine (nice -n 5 is applied to
# both processes). --keep leaves the work folder (logs, database) behind.
set -euo pipefail

minutes=10
rate=20000
build=1
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --minutes) minutes="$2"; shift 2 ;;
        --rate) rate="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [[ "$minutes" -lt 1 ]]; then
    echo "soak.sh: --minutes needs a whole number of at least 1" >&2
    exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
bdir="${CHENGLING_BUILD_DIR:-$root/build}"
if [[ $build -eq 1 ]]; then
    [[ -f "$bdir/CMakeCache.txt" ]] || cmake -S "$root" -B "$bdir" >/dev/null
    cmake --build "$bdir" -j2 --target chengling-sim soak_client >/dev/null
fi
sim="$bdir/sim/chengling-sim"
client="$bdir/bench/soak_client"
for f in "$sim" "$client"; do
    [[ -x "$f" ]] || { echo "soak.sh: $f is not built" >&2; exit 2; }
done

work="$(mktemp -d /tmp/cl_soak.XXXXXX)"
sim_pid=""
client_pid=""
cleanup() {
    [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null || true
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    if [[ $keep -eq 0 ]]; then rm -rf "$work"; else echo "work folder: $work"; fi
}
trap cleanup EXIT

# Three free loopback ports next to each other.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 50); do
    base=$((20000 + RANDOM % 30000))
    if port_free "$base" && port_free $((base + 1)) && port_free $((base + 2)); then break; fi
done
trade="127.0.0.1:$base"
mdsub="127.0.0.1:$((base + 1))"
mdquery="127.0.0.1:$((base + 2))"

nice -n 5 "$sim" --db "$work/sim.db" --quote-rate "$rate" --log-level warn \
    --domestic-trade "$trade" --domestic-md-sub "$mdsub" --domestic-md-query "$mdquery" \
    --foreign-trade off --foreign-md-sub off --foreign-md-query off \
    >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 300); do
    if ! port_free "$base" && ! port_free $((base + 2)); then break; fi
    kill -0 "$sim_pid" 2>/dev/null || { echo "soak.sh: the service did not start:" >&2; cat "$work/sim.log" >&2; exit 2; }
    sleep 0.1
done

seconds=$((minutes * 60))
# The client outlives the last minute's sample by a little.
nice -n 5 "$client" --trade "$trade" --md-sub "$mdsub" --md-query "$mdquery" \
    --seconds $((seconds + 15)) --report 60 >"$work/client.out" 2>"$work/client.err" &
client_pid=$!

# Figures of a process: "rss_kb threads", or "- -" when it is gone.
figures() {
    awk '/^VmRSS:/ {r=$2} /^Threads:/ {t=$2} END {if (r == "") print "- -"; else print r, t}' \
        "/proc/$1/status" 2>/dev/null || echo "- -"
}
# A field of the client's last report line.
field() {
    grep -E '^soak(-end)? ' "$work/client.out" 2>/dev/null | tail -1 |
        tr ' ' '\n' | awk -F= -v k="$1" '$1 == k {print $2}'
}

rows=()
sample() {  # label
    local s c
    s=$(figures "$sim_pid")
    c=$(figures "$client_pid")
    rows+=("$1 $s $c $(field backlog || true) $(field backlog_max || true) $(field msg_latency_ms || true) $(field quotes || true) $(field orders || true) $(field errors || true)")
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
    # The client writes its minute line right at the minute; give it a moment.
    sleep 2
    sample "${m}min"
done
client_rc=0
wait "$client_pid" || client_rc=$?
client_pid=""
sample "end"  # the service still runs; the client is gone ("-")

printf '\n%-7s %10s %8s %10s %8s %8s %11s %10s %10s %8s %7s\n' \
    sample sim_rss_kb sim_thr client_rss client_thr backlog backlog_max latency_ms quotes orders errors
for r in "${rows[@]}"; do
    read -r l sr st cr ct b bm lat q o e <<<"$r"
    printf '%-7s %10s %8s %10s %8s %8s %11s %10s %10s %8s %7s\n' \
        "$l" "$sr" "$st" "$cr" "$ct" "${b:--}" "${bm:--}" "${lat:--}" "${q:--}" "${o:--}" "${e:--}"
done
echo
grep -E '^soak' "$work/client.out" | sed 's/^/client: /'

fail=0
problem() { echo "FAIL: $*"; fail=1; }
# The reference: the sample at the 2-minute mark (1-minute on a 2-minute run,
# the start on a 1-minute run, where warming up shows as growth).
ref_index=$((minutes >= 3 ? 2 : minutes - 1))
read -r _ ref_sr ref_st ref_cr ref_ct _ <<<"${rows[$ref_index]}"
# The last sample with the client alive, for the client's own figures.
last_alive=${rows[$((${#rows[@]} - 2))]}
read -r _ end_sr end_st end_cr end_ct _ <<<"${rows[$((${#rows[@]} - 1))]}"
read -r _ _ _ last_cr last_ct _ <<<"$last_alive"
grow() {  # name reference end
    [[ "$2" == "-" || "$3" == "-" ]] && { problem "$1: process gone"; return; }
    if (($3 * 10 > $2 * 12)); then problem "$1 RSS grew from $2 kB to $3 kB"; fi
}
grow "service" "$ref_sr" "$end_sr"
grow "client" "$ref_cr" "$last_cr"
[[ "$ref_st" == "$end_st" ]] || problem "service threads changed from $ref_st to $end_st"
[[ "$ref_ct" == "$last_ct" ]] || problem "client threads changed from $ref_ct to $last_ct"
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
if [[ $fail -eq 0 ]]; then echo "soak: passed ($minutes min, $rate updates/s)"; fi
exit $fail
