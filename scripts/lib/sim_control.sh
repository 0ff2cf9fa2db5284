# shellcheck shell=bash disable=SC2154
# Driving keltavo-sim over its console from a shell test. The caller defines fail MESSAGE, has
# the simulator's output in $tmp/sim.out and its input open on descriptor 3.

# wait_for SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds.
wait_for() {
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

sim_lines() { [ -f "$tmp/sim.out" ] && wc -l <"$tmp/sim.out" || echo 0; }
sim_has_lines() { [ "$(sim_lines)" -ge "$1" ]; }

# sim LINE: one control line; its answer must be 'ok ...' and is left in SIM_ANSWER.
sim() {
  local before
  before=$(sim_lines)
  printf '%s\n' "$1" >&3
  wait_for 10 sim_has_lines $((before + 1)) || fail "the simulator did not answer '$1'"
  SIM_ANSWER=$(sed -n "$((before + 1))p" "$tmp/sim.out")
  [[ $SIM_ANSWER == ok* ]] || fail "simulator: '$1' gave '$SIM_ANSWER'"
}

sim_queue_empty() {
  sim status
  [[ $SIM_ANSWER == *"; queue 0;"* ]]
}
