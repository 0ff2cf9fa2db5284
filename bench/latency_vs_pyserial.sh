#!/usr/bin/env bash
# Take-up after the last reply byte, the program's Instrument (exchange_client) against a plain
# pyserial client (pyserial_exchange.py) and the bare floor (bare_exchange), interleaved on one
# instrument in the benchmark's own process (latency_bench.cpp says how): median, p90 and p99
# take-up and CPU per exchange for paced, burst and stall-then-burst replies.
# Usage: bench/latency_vs_pyserial.sh [BUILD_DIR, default build-release] [EXCHANGES, default 300]
#   [SAMPLES_FILE: every exchange's figures]
# Two cores: taskset -c 0,1 bench/latency_vs_pyserial.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
n=${2:-300}
/usr/bin/python3 -c 'import serial' 2>/dev/null ||
  { echo "pyserial is missing: scripts/deps installs python3-serial" >&2; exit 1; }
echo "$(nproc) CPUs here; $(uptime)"
exec "$build/bench/latency_bench" "$n" "$build/bench/exchange_client" \
  "$PWD/bench/pyserial_exchange.py" "$build/bench/bare_exchange" ${3:+"$3"}
