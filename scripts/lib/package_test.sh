#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack, checked with lintian, unpacked into a
# temporary root, and its programs run from there with HOME and the XDG folders pointed at a
# temporary home. The installed keltavo finds the simulator in ~/.config/keltavo/ports, takes a
# measurement, and its save lands in ~/Documents/Keltavo. The manual pages are read with man -l
# (Chinese intact, the tables laid out) and the postrm is run on a fake root (admin.key goes on
# purge only).
#
#   package_test.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail

build=$(cd "${1:?usage: package_test.sh BUILD_DIR [OUTPUT_DIR]}" && pwd)
output=${2:-$build/test-output}/package_test
here=$(cd "$(dirname "$0")" && pwd)
unset DISPLAY WAYLAND_DISPLAY KELTAVO_PORTS_DIR

tmp=$(mktemp -d /tmp/keltavo-package.XXXXXX)
step="building the package"
pids=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ]; then
    echo "package_test: FAILED while $step" >&2
    if [ -n "${DISPLAY:-}" ]; then import -window root "$output/failure.png" 2>/dev/null || true; fi
    for f in "$tmp"/*.log "$tmp"/sim.out; do
      [ -f "$f" ] && { echo "--- ${f##*/}"; tail -n 20 "$f"; } >&2
    done
  fi
  exec 3>&- 2>/dev/null || true
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "package_test: $*" >&2; exit 1; }
# shellcheck source=sim_control.sh
. "$here/sim_control.sh"
rm -rf "$output"
mkdir -p "$output"

# --- the package --------------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$tmp/package") >"$tmp/cpack.log" 2>&1 || fail "cpack failed"
deb=$(ls "$tmp"/package/keltavo_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no keltavo_*_amd64.deb"
cp "$deb" "$output/"

step="checking the package"
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || fail "lintian: $(grep '^E:' "$tmp/lintian.log")"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-translations-l10n' || fail "no dependency on qt6-translations-l10n"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "dpkg-shlibdeps found no Qt dependency"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-sqlite' || fail "no dependency on libqt6sql6-sqlite (the results store's driver)"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6sql6-psql' || fail "no dependency on libqt6sql6-psql (the station server's driver)"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6charts6' || fail "no dependency on libqt6charts6 (the history window's charts)"
dpkg-deb -f "$deb" Recommends | grep -q 'fonts-wqy-zenhei' || fail "fonts-wqy-zenhei is not recommended"
dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
outside=$(grep -v -e '^\./usr/' -e '^\./$' "$tmp/contents" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
for f in bin/keltavo bin/keltavo-cli bin/keltavo-sim share/applications/keltavo.desktop \
         share/icons/hicolor/scalable/apps/keltavo.svg share/man/man1/keltavo.1.gz \
         share/man/man1/keltavo-cli.1.gz share/man/man1/keltavo-sim.1.gz; do
  grep -qx "\./usr/$f" "$tmp/contents" || fail "the package lacks /usr/$f"
done

root=$tmp/root
dpkg-deb -x "$deb" "$root"

# --- the manual pages, as man shows them ------------------------------------------------------
step="reading the manual pages"
man_text() { LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$root/usr/share/man/man1/$1.1.gz" 2>"$tmp/man.log"; }
for page in keltavo keltavo-cli keltavo-sim; do
  man_text "$page" >"$tmp/$page.man" || fail "man -l $page.1.gz: $(cat "$tmp/man.log")"
  ! grep -n '??' "$tmp/$page.man" >"$tmp/man.log" || fail "'?' in place of Chinese in $page.1: $(cat "$tmp/man.log")"
done
# In the POSIX locale, which cannot show the Chinese, the pages say so instead of troff warning.
for page in keltavo keltavo-cli keltavo-sim; do
  env -u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" \
    >/dev/null 2>"$tmp/man.log" || fail "man -l $page.1.gz in POSIX: $(cat "$tmp/man.log")"
  [ ! -s "$tmp/man.log" ] || fail "man -l $page.1.gz in POSIX said: $(head -3 "$tmp/man.log")"
done
# The Chinese words, and the lines laid out one to a line, not run together.
for expected in "keltavo-cli:window's 数据导出 reads them" "keltavo-cli:--sheeting 反光标识|尾板"                 "keltavo-cli:^ *read-device-number$" "keltavo-cli:^ *export \\[--csv"                 "keltavo-sim:京A12345" "keltavo-sim:^ *measure COLOUR VALUE \\[VERDICT\\]$"                 "keltavo-sim:^ *fault off$" "keltavo-sim:^ *replug " "keltavo-sim:^ *hangup \\[MS\\]$"; do
  page=${expected%%:*} pattern=${expected#*:}
  grep -qE -- "$pattern" "$tmp/$page.man" || fail "$page.1 lacks a line matching '$pattern'"
done

# --- postrm: /etc/keltavo/admin.key goes on purge, and only then ------------------------------
step="running the package's postrm"
dpkg-deb -e "$deb" "$tmp/control"
[ -x "$tmp/control/postrm" ] || fail "the package has no postrm"
for case in "remove:kept" "upgrade:kept" "purge:gone" "purge-with-other:other-kept"; do
  action=${case%%:*} expect=${case#*:}
  fake=$tmp/dpkg-root
  rm -rf "$fake"
  mkdir -p "$fake/etc/keltavo"
  echo "algorithm = PBKDF2-HMAC-SHA256" >"$fake/etc/keltavo/admin.key"
  [ "$action" = purge-with-other ] && : >"$fake/etc/keltavo/notes.txt"
  DPKG_ROOT=$fake sh -e "$tmp/control/postrm" "${action%-with-other}" || fail "postrm $action failed"
  case $expect in
    kept) [ -f "$fake/etc/keltavo/admin.key" ] || fail "postrm $action removed admin.key" ;;
    gone) [ ! -e "$fake/etc/keltavo" ] || fail "postrm purge left $(ls -A "$fake/etc/keltavo")" ;;
    other-kept)
      [ ! -e "$fake/etc/keltavo/admin.key" ] && [ -f "$fake/etc/keltavo/notes.txt" ] ||
        fail "postrm purge with another file: $(ls -A "$fake/etc/keltavo")" ;;
  esac
done
bin=$root/usr/bin
home=$tmp/home
mkdir -p "$home" "$tmp/work" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DOCUMENTS_DIR=$home/Documents \
  XDG_RUNTIME_DIR=$tmp/runtime

step="asking the installed programs their version"
version=$(dpkg-deb -f "$deb" Version)
[ "$("$bin/keltavo-cli" --version)" = "keltavo-cli $version" ] || fail "keltavo-cli --version"
[ "$("$bin/keltavo" --version)" = "keltavo $version" ] || fail "keltavo --version"

# --- the simulator in the installed layout's ports folder ----------------------------------------
step="starting the simulator"
ports=$XDG_CONFIG_HOME/keltavo/ports
mkdir -p "$ports"
mkfifo "$tmp/sim.in"
"$bin/keltavo-sim" --link "$ports/COM1" <"$tmp/sim.in" >"$tmp/sim.out" 2>"$tmp/sim.log" &
pids+=($!)
exec 3>"$tmp/sim.in"
wait_for 10 sim_has_lines 1 || fail "the simulator printed no port"

# --- the installed program under Xvfb ----------------------------------------------------------
step="starting Xvfb"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$tmp/display" >"$tmp/xvfb.log" 2>&1 3>&- &
pids+=($!)
display_ready() { [ -s "$tmp/display" ]; }
wait_for 20 display_ready || fail "Xvfb did not start"
DISPLAY=:$(tr -d '[:space:]' <"$tmp/display")
export DISPLAY

step="waiting for the main window"
(cd "$tmp/work" && QT_QPA_PLATFORM=xcb exec "$bin/keltavo") >"$tmp/keltavo.log" 2>&1 3>&- &
keltavo_pid=$!
pids+=("$keltavo_pid")
# shellcheck source=xdrive.sh
. "$here/xdrive.sh"
xdrive_find_window || fail "the main window did not appear"
xdrive_screenshot "$output/started.png"

step="taking a measurement"
xdrive_click_detection 153 23 121 24 # plate box
xdrive_type "A12345"
xdrive_click_detection 607 71 106 60 # 开始检测
sim "measure W 123.4 1"
wait_for 20 sim_queue_empty || fail "the program took no measurement: it did not connect"
xdrive_click_detection 607 71 106 60 # 停止

step="saving"
xdrive_click_detection 607 430 106 66 # 数据保存
xdrive_wait_other_window 15 || fail "no box after the save"
xdrive_screenshot "$output/saved.png"
import -window "$OTHER" "$output/save_box.png" 2>/dev/null || true
xdrive_answer_box
xdrive_wait_only_main_window 5 || fail "the box after the save did not close"

step="looking for the saved files"
documents=$XDG_DOCUMENTS_DIR/Keltavo
shopt -s nullglob
reports=("$documents"/A12345_*.pdf)
records=("$documents"/*.txt)
shopt -u nullglob
[ ${#reports[@]} -eq 1 ] || fail "no report in $documents: $(ls -A "$documents" 2>&1)"
[ ${#records[@]} -ge 1 ] || fail "no text record in $documents"
grep -q '123.4' "${records[@]}" || fail "the text record lacks the measurement"
[ -z "$(ls -A "$tmp/work")" ] || fail "files in the working directory: $(ls -A "$tmp/work")"
[ -f "$XDG_CONFIG_HOME/keltavo/Config.ini" ] || [ ! -e "$bin/Config.ini" ] ||
  fail "Config.ini was written beside the installed program"
cp "${reports[@]}" "${records[@]}" "$output/"
echo "package_test: passed; the package, screenshots and saved files in $output"
