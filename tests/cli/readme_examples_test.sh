#!/usr/bin/env bash
# The README's command-line example, run line by line as it stands there, in a fresh folder laid
# out like a clone (build/sim, build/cli, build/demo) against the simulator it starts: terminal 1
# is the simulator with its control lines, terminal 2 every keltavo-cli line, each of which must
# succeed. Only what a person supplies is supplied: the device path terminal 1 printed, the
# password typed at the terminal (on a pseudo-terminal here), Ctrl-C for watch.
#
#   readme_examples_test.sh BUILD_DIR README
set -euo pipefail
build=$(cd "${1:?usage: readme_examples_test.sh BUILD_DIR README}" && pwd)
readme=${2:?usage: readme_examples_test.sh BUILD_DIR README}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/keltavo-readme.XXXXXX)
sim_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "readme_examples_test: $*" >&2; exit 1; }
# shellcheck source=../../scripts/lib/sim_control.sh
. "$here/../../scripts/lib/sim_control.sh"

# The block under "## The command-line tool", split at its "# terminal N" lines.
block=$(awk '/^## The command-line tool/ { section = 1; next }
             section && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit }
             inside { print }' "$readme")
terminal1=$(printf '%s\n' "$block" | awk '/^# terminal 1/ { t = 1; next } /^# terminal/ { t = 0 } t && NF')
terminal2=$(printf '%s\n' "$block" | awk '/^# terminal 2/ { t = 1; next } /^# terminal/ { t = 0 } t && NF')
[ -n "$terminal1" ] && [ -n "$terminal2" ] || fail "no two-terminal example in $readme"

# A clone's layout: the programs as built, a portable demo folder with the password set.
top=$tmp/top
mkdir -p "$top/build"
ln -s "$build/sim" "$top/build/sim"
ln -s "$build/cli" "$top/build/cli"
"$here/../../scripts/lib/demo_folder.sh" "$build" "$top/build/demo"
password=246810
printf '%s\n' "$password" | "$top/build/demo/keltavo" --set-admin-password >/dev/null 2>&1 ||
  fail "could not set the demo folder's password"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DOCUMENTS_DIR=$tmp/home/Documents
unset KELTAVO_PORTS_DIR
mkdir -p "$HOME"
cd "$top"

# Terminal 1: its first line starts the simulator, the others are typed into it.
start=$(printf '%s\n' "$terminal1" | head -n 1)
mkfifo "$tmp/sim.in"
bash -c "$start" <"$tmp/sim.in" >"$tmp/sim.out" 2>"$tmp/sim.log" &
sim_pid=$!
exec 3>"$tmp/sim.in"
wait_for 10 sim_has_lines 1 || fail "'$start' printed no port: $(cat "$tmp/sim.log")"
pty=$(head -n 1 "$tmp/sim.out")
while IFS= read -r line; do sim "$line"; done < <(printf '%s\n' "$terminal1" | tail -n +2)

# Terminal 2, line by line in one shell, as typed.
: >"$tmp/terminal2.sh"
while IFS= read -r line; do
  line=${line//\/dev\/pts\/3/$pty}
  if [[ $line == *" watch "* ]]; then
    # Ctrl-C after a while: that is how watch is meant to end (exit 0).
    line="timeout --preserve-status -s INT 3 $line"
  elif [[ $line == *"keltavo-cli"* && $line != *"--password-file"* ]] &&
    [[ $line == *write-device-number* || $line == *calibrate-point* ]]; then
    # Asked on the terminal: typed on a pseudo-terminal of its own.
    line="python3 $(printf %q "$here/type_at_terminal.py") 'Administrator password: ' $password -- $line"
  fi
  printf '%s\n' "echo \"\$ \"$(printf %q "$line")" "$line || { echo \"exit status \$?\"; exit 1; }" \
    >>"$tmp/terminal2.sh"
done <<<"$terminal2"
bash -e "$tmp/terminal2.sh" >"$tmp/terminal2.out" 2>&1 ||
  fail "a line of terminal 2 failed: $(tail -n 15 "$tmp/terminal2.out")"

# What the lines said they would leave behind.
[ -s day.csv ] || fail "export wrote no day.csv"
compgen -G 'reports/*.pdf' >/dev/null || fail "export wrote no report into reports/"
grep -q '"value":123.4' "$tmp/terminal2.out" || fail "read-value did not get the measurement typed in terminal 1"
sim status
[[ $SIM_ANSWER == *"KT-0042"* ]] || fail "the device number was not written: $SIM_ANSWER"
echo "readme_examples_test: passed"
