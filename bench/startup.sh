#!/usr/bin/env bash
# Start-up to a mapped window under Xvfb: the installed program with keltavo-sim on COM1 (so the
# start-up handshake is answered), against a Qt floor (qt_floor: an empty window of the same
# size) and the same floor with two Chinese captions (qt_floor --captions). map_listener takes the moment from the X server's map event, and the two take turns run
# by run; resident memory is read 2 s after the map.
# Usage: bench/startup.sh [BUILD_DIR, default build-release] [RUNS, default 20] [BEFORE]
# BEFORE: another version's keltavo executable, run in the same turns from a folder of its own.
# Two cores: taskset -c 0,1 bench/startup.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-20}
before=${3:-}

dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$dir/program" >/dev/null
"$dir/program/bin/keltavo-sim" --no-stdin --link "$dir/program/bin/ports/COM1" >"$dir/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -L "$dir/program/bin/ports/COM1" ] && break; sleep 0.1; done
compared=()
if [ -n "$before" ]; then
  mkdir -p "$dir/before/bin/ports"
  cp "$before" "$dir/before/bin/keltavo"
  ln -s "$(readlink "$dir/program/bin/ports/COM1")" "$dir/before/bin/ports/COM1"
  compared=("keltavo before" "$dir/before/bin/keltavo" --)
fi

display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
export XDG_RUNTIME_DIR=$dir/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

echo "$runs starts each, in turns; $(nproc) CPUs here; $(uptime)"
"$build/bench/map_listener" "$runs" \
  "keltavo (handshake on COM1)" "$dir/program/bin/keltavo" -- "${compared[@]}" \
  "Qt floor (empty window)" "$PWD/$build/bench/qt_floor" -- \
  "Qt floor with captions" "$PWD/$build/bench/qt_floor" --captions
echo "load afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
