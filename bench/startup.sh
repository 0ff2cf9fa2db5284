#!/usr/bin/env bash
# Start-up to a mapped window under Xvfb: the installed program with keltavo-sim on COM1 (so the
# start-up handshake is answered), against a Qt floor (qt_floor: an empty window). The time is
# from starting the process to xdotool finding its window viewable, polled every 5 ms; each poll
# costs a process start of its own, so the figures are a few ms high. Resident memory is read
# when the window is found.
# Usage: bench/startup.sh [BUILD_DIR, default build-release] [RUNS, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${2:-20}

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

display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

now_ns() { date +%s%N; }

# measure NAME TITLE COMMAND...: prints the median, min and max ms and the median resident MB.
measure() {
  local name=$1 title=$2 times=() rss=() t0 t1 pid i
  shift 2
  for i in $(seq "$runs"); do
    t0=$(now_ns)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do
      sleep 0.005
      [ $(($(now_ns) - t0)) -lt 20000000000 ] || { echo "$name: no window" >&2; exit 1; }
    done
    t1=$(now_ns)
    times+=($(((t1 - t0) / 1000)))
    rss+=("$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    sleep 0.2
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v name="$name" -v rss="$(printf '%s\n' "${rss[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" '
    { a[NR] = $1 }
    END { printf "%-28s %10.1f %10.1f %10.1f %12.1f\n", name, a[int((NR + 1) / 2)] / 1000,
                 a[1] / 1000, a[NR] / 1000, rss / 1024 }'
}

echo "$runs starts each, window polled every 5 ms under Xvfb"
printf '%-28s %10s %10s %10s %12s\n' "program" "median ms" "min ms" "max ms" "resident MB"
(cd "$dir/program/bin" && measure "keltavo (handshake on COM1)" '^Keltavo' ./keltavo)
measure "Qt floor (empty window)" '^Qt floor$' "$build/bench/qt_floor"
