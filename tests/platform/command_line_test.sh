#!/usr/bin/env bash
# keltavo, keltavo-sim and keltavo-cli print --version (the project's version) and --help and end;
# keltavo without a display says so in one line and exits 1 instead of Qt's abort.
#
#   command_line_test.sh BUILD_DIR VERSION
set -euo pipefail
build=${1:?usage: command_line_test.sh BUILD_DIR VERSION}
version=${2:?usage: command_line_test.sh BUILD_DIR VERSION}
fail() { echo "command_line_test: $*" >&2; exit 1; }
# A platform that needs a display and none to find: a window opened here would abort.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

for program in app/keltavo sim/keltavo-sim cli/keltavo-cli; do
  name=${program##*/}
  out=$(timeout 10 "$build/$program" --version 2>&1) || fail "$name --version failed: $out"
  [ "$out" = "$name $version" ] || fail "$name --version printed '$out'"
  out=$(timeout 10 "$build/$program" --help 2>&1) || fail "$name --help failed: $out"
  [[ $out == *[Uu]sage:* ]] || fail "$name --help printed no usage: $out"
done

status=0
err=$(timeout 10 "$build/app/keltavo" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || fail "keltavo without a display exited $status: $err"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "more than one line without a display: $err"
[[ $err == *"no display"* ]] || fail "the line does not say there is no display: $err"
echo "command_line_test: passed"
