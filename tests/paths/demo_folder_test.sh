#!/usr/bin/env bash
# The folder scripts/demo makes stays a portable one: the password setting, Config.ini and the
# ports the programs use are the folder's own, and nothing lands in the home folder or /etc.
#
#   demo_folder_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: demo_folder_test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d /tmp/keltavo-demo-folder.XXXXXX)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "demo_folder_test: $*" >&2; exit 1; }

folder=$tmp/demo
"$here/../../scripts/lib/demo_folder.sh" "$build" "$folder"
mkdir -p "$tmp/home" "$tmp/work"
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DOCUMENTS_DIR=$tmp/home/Documents
unset KELTAVO_PORTS_DIR

# The password as scripts/demo sets it: into the folder, not /etc/keltavo.
before_etc=$(stat -c %Y /etc/keltavo/admin.key 2>/dev/null || echo none)
printf '246810\n' | "$folder/keltavo" --set-admin-password >"$tmp/set.out" 2>&1 ||
  fail "--set-admin-password failed: $(cat "$tmp/set.out")"
[ -f "$folder/admin.key" ] || fail "admin.key is not in the demo folder: $(cat "$tmp/set.out")"
[ "$(stat -c %Y /etc/keltavo/admin.key 2>/dev/null || echo none)" = "$before_etc" ] ||
  fail "/etc/keltavo/admin.key was written"

# keltavo-cli finds the simulator through the folder's own ports/COM1.
mkfifo "$tmp/sim.in"
"$folder/keltavo-sim" --link "$folder/ports/COM1" <"$tmp/sim.in" >"$tmp/sim.out" 2>&1 &
sim_pid=$!
exec 3>"$tmp/sim.in"
for _ in $(seq 100); do [ -L "$folder/ports/COM1" ] && break; sleep 0.05; done
[ -L "$folder/ports/COM1" ] || fail "the simulator made no ports/COM1"
(cd "$tmp/work" && "$folder/keltavo-cli" connect) >"$tmp/cli.out" 2>&1 ||
  fail "keltavo-cli did not connect through the folder's ports/: $(cat "$tmp/cli.out")"
exec 3>&-

[ -z "$(ls -A "$tmp/home")" ] || fail "files appeared in the home folder: $(find "$tmp/home")"
[ -z "$(ls -A "$tmp/work")" ] || fail "files appeared in the working folder: $(ls -A "$tmp/work")"
echo "demo_folder_test: passed"
