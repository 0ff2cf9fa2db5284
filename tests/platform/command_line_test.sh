#!/usr/bin/env bash
# keltavo, keltavo-sim and keltavo-cli print --version (the project's version) and --help and end;
# keltavo without a display says so in one line and exits 1 instead of Qt's abort; an unknown
# option is one line and 2; a trace that cannot be written gives the same reason from both.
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

# An option that is neither the program's nor Qt's: one line and 2, display or not.
for platform in xcb offscreen; do
  status=0
  err=$(QT_QPA_PLATFORM=$platform timeout 10 "$build/app/keltavo" --bogus 2>&1 >/dev/null) || status=$?
  [ "$status" -eq 2 ] || fail "keltavo --bogus ($platform) exited $status: $err"
  [ "$err" = "keltavo: unknown option --bogus (keltavo --help lists the options)" ] ||
    fail "keltavo --bogus ($platform) said: $err"
done

# A trace that cannot be written: the same reason from the window and from keltavo-cli.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_RUNTIME_DIR=$tmp KELTAVO_PORTS_DIR=$tmp/ports
for trace in "$tmp:Is a directory" "/dev/full:No space left on device"; do
  path=${trace%%:*} reason=${trace#*:}
  for program in "app/keltavo" "cli/keltavo-cli connect"; do
    status=0
    # shellcheck disable=SC2086
    err=$(QT_QPA_PLATFORM=offscreen timeout 20 "$build"/$program --trace "$path" 2>&1 >/dev/null) ||
      status=$?
    [ "$status" -eq 1 ] || fail "$program --trace $path exited $status: $err"
    [[ $err == *"cannot write the trace $path: $reason"* ]] ||
      fail "$program --trace $path did not say '$reason': $err"
  done
done
echo "command_line_test: passed"
