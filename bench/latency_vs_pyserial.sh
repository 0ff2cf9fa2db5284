#!/usr/bin/env bash
# Exchange latency against an instrument in another process with its own clock: keltavo-sim on a
# pty, paced at 9600 baud, starting each reply 60 ms after the request (so that Instrument's
# 50 ms pause is not what is measured). The same exchanges from the program's Instrument
# (exchange_client) and from a plain pyserial client, each timed from the request to the whole
# reply, and the ratio of the two.
# Usage: bench/latency_vs_pyserial.sh [BUILD_DIR, default build-release] [EXCHANGES, default 200]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
n=${2:-200}

dir=$(mktemp -d)
sim_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

{
  echo "name 京A12345"
  for _ in 1 2 3 4 5; do echo "W 123.4 1"; done
} >"$dir/records.txt"
mkfifo "$dir/control"
"$build/sim/keltavo-sim" --link "$dir/COM1" <"$dir/control" >"$dir/sim.log" 2>&1 &
sim_pid=$!
exec 3>"$dir/control"
echo "records $dir/records.txt" >&3
echo "fault late 60 sticky" >&3
for _ in $(seq 100); do [ "$(grep -c '^ok' "$dir/sim.log" || true)" -ge 2 ] && break; sleep 0.05; done
[ -L "$dir/COM1" ] || { echo "the simulator did not start" >&2; cat "$dir/sim.log" >&2; exit 1; }

ours=$("$build/bench/exchange_client" "$dir/COM1" "$n")
theirs=$(/usr/bin/python3 bench/pyserial_exchange.py "$dir/COM1" "$n")

echo "$n exchanges each; request to whole reply, keltavo-sim in its own process"
join <(echo "$ours") <(echo "$theirs") | awk '
  BEGIN {
    printf "%-6s %12s %10s %8s %12s %10s %8s %10s %10s\n", "code", "ours median", "ours p99",
           "ours CPU%", "pyserial med", "py p99", "py CPU%", "med ratio", "p99 ratio"
  }
  { printf "%-6s %12.3f %10.3f %8.2f %12.3f %10.3f %8.2f %10.3f %10.3f\n", $1, $2, $3, $4, $5,
           $6, $7, $2 / $5, $3 / $6 }'
