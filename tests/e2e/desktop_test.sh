#!/usr/bin/env bash
# The installed program driven as a person would: real clicks and key presses under Xvfb, the
# simulator behind COM1 in the program's ports folder. It detects, retrieves stored records and
# saves twice, and the text records and PDF reports written are checked against what was sent.
#
#   desktop_test.sh BUILD_DIR [OUTPUT_DIR]    (CMAKE names the cmake to install with)
#
# Exits 77 (skipped) without Xvfb or xdotool. Screenshots, the saved files and, after a
# failure, the logs go to OUTPUT_DIR/desktop_test.
set -euo pipefail

build=$(cd "${1:?usage: desktop_test.sh BUILD_DIR [OUTPUT_DIR]}" && pwd)
output=${2:-$build/test-output}/desktop_test
here=$(cd "$(dirname "$0")" && pwd)
cmake=${CMAKE:-cmake}
# The program talks to the display started here and to nothing else.
unset DISPLAY WAYLAND_DISPLAY

for tool in Xvfb xdotool xclip; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop_test: SKIPPED: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done
for tool in import pdftotext iconv perl; do
  command -v "$tool" >/dev/null || { echo "desktop_test: $tool is missing (scripts/deps)" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/keltavo-desktop.XXXXXX)
prefix=$tmp/prefix
work=$tmp/work
rm -rf "$output"
mkdir -p "$work" "$output"

step="setting up"
pids=()
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ "$status" -ne 0 ]; then
    echo "desktop_test: FAILED while $step" >&2
    if [ -n "${DISPLAY:-}" ]; then import -window root "$output/failure.png" 2>/dev/null || true; fi
    cp "$tmp"/*.log "$output/" 2>/dev/null || true
    for f in "$tmp"/sim.out "$tmp"/keltavo.log; do
      [ -f "$f" ] && { echo "--- ${f##*/}"; tail -n 20 "$f"; } >&2
    done
  fi
  exec 3>&-
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "desktop_test: $*" >&2
  exit 1
}

# shellcheck source=../../scripts/lib/sim_control.sh
. "$here/../../scripts/lib/sim_control.sh"

# --- the program's folder, from the install -------------------------------------------------------
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  fail "cmake --install failed: $(cat "$tmp/install.log")"
program=$prefix/bin
[ -x "$program/keltavo" ] && [ -x "$program/keltavo-sim" ] ||
  fail "the install lacks bin/keltavo or bin/keltavo-sim"
[ ! -e "$program/ports" ] || fail "the install made a ports/ folder"
# The installed programs made a portable folder: its own ports/, reports in the working directory.
mkdir "$program/ports"

# --- the simulator, its control lines from a FIFO ---------------------------------------------
mkfifo "$tmp/sim.in"
"$program/keltavo-sim" --link "$program/ports/COM1" <"$tmp/sim.in" >"$tmp/sim.out" 2>"$tmp/sim.log" &
pids+=($!)
# Held open for the whole run: the simulator stops at the end of its input.
exec 3>"$tmp/sim.in"
wait_for 10 sim_has_lines 1 || fail "the simulator printed no port"
[ -L "$program/ports/COM1" ] || fail "the simulator made no ports/COM1"

# --- a display of its own ---------------------------------------------------------------------
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$tmp/display" >"$tmp/xvfb.log" 2>&1 3>&- &
pids+=($!)
display_ready() { [ -s "$tmp/display" ]; }
wait_for 20 display_ready || fail "Xvfb did not start"
DISPLAY=:$(tr -d '[:space:]' <"$tmp/display")
export DISPLAY

# --- the program, working directory apart from its own folder ---------------------------------
mkdir -m 700 "$tmp/runtime"
(
  cd "$work"
  unset KELTAVO_PORTS_DIR
  export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$tmp/runtime
  exec "$program/keltavo"
) >"$tmp/keltavo.log" 2>&1 3>&- &
keltavo_pid=$!
pids+=("$keltavo_pid")

# shellcheck source=../../scripts/lib/xdrive.sh
. "$here/../../scripts/lib/xdrive.sh"
step="waiting for the main window"
xdrive_find_window || fail "the main window did not appear"
alive() { kill -0 "$keltavo_pid" 2>/dev/null || fail "keltavo is no longer running"; }

# The message box in front is answered; the box must close.
answer_box() {
  xdrive_wait_other_window 15 || fail "no message box appeared ($1)"
  xdrive_answer_box
  xdrive_wait_only_main_window 5 || fail "the message box did not close ($1)"
}

# --- detection ------------------------------------------------------------------------------
step="typing the plate and choosing the sheeting type"
xdrive_click_detection 153 23 121 24 # the plate box
xdrive_type "京A12345"
xdrive_click_detection 426 21 145 27 # the sheeting type: its list opens
xdrive_wait_other_window 5 || fail "the sheeting type list did not open"
xdotool key Down Return # the second item, 尾板
xdrive_wait_only_main_window 5 || fail "the sheeting type list did not close"

step="starting detection"
# Queued first: the start read takes it and must list nothing.
sim "measure G 999.9 1"
xdrive_click_detection 607 71 106 60 # 开始检测
wait_for 10 sim_queue_empty || fail "the start read did not reach the simulator"

step="receiving pass, fail, borderline and an unknown colour"
for m in "W 123.4 1" "R 3.0 2" "Y 30 3" "X 50 1"; do sim "measure $m"; done
wait_for 20 sim_queue_empty || fail "the polls did not take the measurements"
alive

step="receiving a row with no plate"
# Keys go behind the poll that took the last measurement, so that row keeps the plate.
xdrive_click_detection 153 23 121 24
xdrive_clear_field
sim "measure W 0.5 0"
wait_for 10 sim_queue_empty || fail "the poll did not take the measurement"

step="stopping and saving"
xdrive_click_detection 607 71 106 60 # 停止
xdrive_click_detection 153 23 121 24
xdrive_type "京A12345"
saved_from=$(date +%s)
xdrive_click_detection 607 430 106 66 # 数据保存
answer_box "保存完成"
saved_to=$(date +%s)
alive
xdrive_screenshot "$output/detection.png"

# check_records FILE_TEXT: the text records written by the last save, byte for byte in GBK;
# rows of one save may straddle a second and so fill two files.
check_records() {
  local files=() f stamp t
  shopt -s nullglob
  files=("$work"/*.txt)
  shopt -u nullglob
  [ ${#files[@]} -gt 0 ] || fail "no text record file in the working directory"
  for f in "${files[@]}"; do
    stamp=${f##*/}
    [[ $stamp =~ ^([0-9]{4})_([0-9]{2})_([0-9]{2})_([0-9]{2})-([0-9]{2})-([0-9]{2})\.txt$ ]] ||
      fail "text record file name '$stamp' is not the local time of writing"
    t=$(date -d "${BASH_REMATCH[1]}-${BASH_REMATCH[2]}-${BASH_REMATCH[3]} ${BASH_REMATCH[4]}:${BASH_REMATCH[5]}:${BASH_REMATCH[6]}" +%s)
    [ "$t" -ge "$saved_from" ] && [ "$t" -le "$saved_to" ] ||
      fail "text record file '$stamp' is not from the time of saving"
  done
  printf '%s' "$1" | iconv -f UTF-8 -t GBK >"$tmp/expected.txt"
  cat "${files[@]}" >"$tmp/records.txt"
  if ! cmp -s "$tmp/expected.txt" "$tmp/records.txt"; then
    diff <(iconv -f GBK -t UTF-8 "$tmp/expected.txt" | cat -A) \
      <(iconv -f GBK -t UTF-8 "$tmp/records.txt" | cat -A) >&2 || true
    fail "the text records differ from the rows listed (expected < > written, GBK shown as UTF-8)"
  fi
}

# pdf_cells FILE: one line per word of the report, "ROW COLUMN TEXT", ROW counting data rows
# from 1 (header rows 0, -1, -2 above them), COLUMN LN LR RN RR for the left and right number
# and result cells; Latin text as typed (poppler shows it in full-width forms).
pdf_cells() {
  pdftotext -bbox "$1" - | perl -CSD -MPOSIX -ne '
    $h = $1, $pages++ if /<page width="[^"]*" height="([^"]*)"/;
    next unless /<word xMin="([^"]*)" yMin="([^"]*)" xMax="([^"]*)" yMax="([^"]*)">(.*)<\/word>/;
    my ($x, $y, $t) = (($1 + $3) / 2, $h - ($2 + $4) / 2, $5);
    $t =~ tr/\x{FF01}-\x{FF5E}/\x{21}-\x{7E}/;
    $t =~ s/&lt;/</g; $t =~ s/&gt;/>/g; $t =~ s/&quot;/"/g; $t =~ s/&amp;/&/g;
    my $col = $x < 100 ? "OUT" : $x < 170 ? "LN" : $x < 305 ? "LR" : $x < 375 ? "RN"
            : $x < 510 ? "RR" : "OUT";
    printf "%d %s %s\n", floor((760 - $y) / 20), $col, $t;
    END { print "pages ", $pages + 0, "\n" }' | LC_ALL=C sort
}

# check_report PLATE EXPECTED_CELLS: the report named after PLATE (NULL for none) and the date
# of saving holds exactly the header and these data cells.
check_report() {
  local plate_name=${1:-NULL} date pdf
  for date in $(date -d "@$saved_from" +%F) $(date -d "@$saved_to" +%F); do
    pdf=$work/${plate_name}_$date.pdf
    [ -f "$pdf" ] && break
  done
  [ -f "$pdf" ] || fail "no report ${plate_name}_<date>.pdf in the working directory: $(ls "$work")"
  {
    printf '%s\n' "-2 LN 车牌号" "-2 RN 日期" "-2 RR $date" "-1 LR 反光标识" "-1 RR 尾板" \
      "0 LN 序号" "0 LR 结果" "0 RN 序号" "0 RR 结果" "pages 1"
    [ -n "$1" ] && echo "-2 LR $1"
    printf '%s' "$2"
  } | LC_ALL=C sort >"$tmp/expected.cells"
  pdf_cells "$pdf" >"$tmp/report.cells"
  diff "$tmp/expected.cells" "$tmp/report.cells" >&2 ||
    fail "the report ${pdf##*/} differs (expected < > drawn)"
}

# keep NAME: the files of one save, for a person to look at; the working directory is emptied.
keep() {
  mkdir -p "$output/$1"
  mv "$work"/* "$output/$1/"
  if command -v pdftoppm >/dev/null; then
    for pdf in "$output/$1"/*.pdf; do pdftoppm -png -r 60 -singlefile "$pdf" "${pdf%.pdf}"; done
  fi
}

step="checking the files of the detection"
tab=$'\t'
check_records "1${tab}京A12345 尾板${tab}白色${tab}123.4${tab}合格
2${tab}京A12345 尾板${tab}红色${tab}3.0${tab}不合格
3${tab}京A12345 尾板${tab}黄色${tab}30.0${tab}临界状态
4${tab}京A12345 尾板${tab}空${tab}50.0${tab}合格
5${tab}空${tab}白色${tab}0.0${tab}空
"
# Rear-plate rows on the right; the row without a plate has no type and is not drawn.
check_report "京A12345" "1 RN 1
1 RR 123.4
2 RN 2
2 RR 低于国标初始值
3 RN 3
3 RR 低于国标初始值
4 RN 4
4 RR 50.0
"
keep detection

# --- retrieval --------------------------------------------------------------------------------
step="retrieving the stored records"
# A colour that is none of the six (B) ends its page; the next page is still read.
cat >"$tmp/records" <<'EOF'
name 京B67890 反光标识
W 250.0 1
L 12.5 2
name 沪C13579 尾板
H 88.8 1
Y 3276.8 1
B 10.0 1
G 20.0 1
name 长安街
G 45.6 3
W 0.9 7
EOF
sim "records $tmp/records"
xdrive_click_detection 607 244 106 66 # 数据导出
# The retrieval holds the window until it ends, so these clicks wait behind it; with the plate
# box empty the report is named NULL_<date>.pdf.
xdrive_click_detection 153 23 121 24
xdrive_clear_field
saved_from=$(date +%s)
xdrive_click_detection 607 430 106 66 # 数据保存
answer_box "保存完成 after the retrieval"
saved_to=$(date +%s)
alive
xdrive_screenshot "$output/retrieval.png"

step="checking the files of the retrieval"
check_records "1${tab}京B67890 反光标识${tab}白色${tab}250.0${tab}合格
2${tab}京B67890 反光标识${tab}蓝色${tab}12.5${tab}不合格
3${tab}沪C13579 尾板${tab}褐色${tab}88.8${tab}合格
4${tab}沪C13579 尾板${tab}黄色${tab}3276.8${tab}合格
5${tab}长安街${tab}绿色${tab}45.6${tab}临界状态
6${tab}长安街${tab}白色${tab}0.0${tab}空
"
check_report "" "1 LN 1
1 LR 250.0
2 LN 2
2 LR 低于精度范围
1 RN 1
1 RR 88.8
2 RN 2
2 RR 3276.8
"
keep retrieval

step="finishing"
alive
echo "desktop_test: passed; screenshots and saved files in $output"
