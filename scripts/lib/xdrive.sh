# shellcheck shell=bash
# Drives the running program under X with real clicks and key presses (xdotool). Positions are
# the design's, relative to the main window's client area (below the menu bar). Sourced.

# Waits for the main window and sets WIN, CLIENT_X, CLIENT_Y.
xdrive_find_window() {
  WIN=""
  for _ in $(seq 100); do
    WIN=$(xdotool search --onlyvisible --name '^Keltavo' 2>/dev/null | head -n 1 || true)
    [ -n "$WIN" ] && break
    sleep 0.1
  done
  [ -n "$WIN" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  xdrive_settle
  # The client area (903 × 590) sits at the bottom of the window, under the menu bar.
  CLIENT_X=$X
  CLIENT_Y=$((Y + HEIGHT - 590))
}

# Waits (at most 5 s) until two pictures of the window 100 ms apart are the same: the first
# paint, with its fonts loaded, is over and the program takes input at once.
xdrive_settle() {
  local dir before="" now
  dir=$(mktemp -d)
  for _ in $(seq 50); do
    import -window "$WIN" "$dir/now.rgb" 2>/dev/null || true
    now=$(cksum <"$dir/now.rgb" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" = "$before" ] && break
    before=$now
    sleep 0.1
  done
  rm -rf "$dir"
}

# Clicks the centre of a control given by its client rectangle (x y w h).
xdrive_click() {
  xdotool mousemove --sync $((CLIENT_X + $1 + $3 / 2)) $((CLIENT_Y + $2 + $4 / 2)) click 1
  sleep 0.2
}

# Controls inside the detection panel (at 152,17 in the window).
xdrive_click_detection() { xdrive_click $((152 + $1)) $((17 + $2)) "$3" "$4"; }

# Types text into the control that has the keyboard. A character with no key of its own (京)
# comes in as an operator's input method gives it, whole: pasted from the clipboard. Typing it
# needs a key bound for the moment, and the program may read the keyboard map after the binding
# is gone again (a loaded machine lost the character so).
xdrive_type() {
  local LC_ALL=C.UTF-8 text=$1 run
  while [ -n "$text" ]; do
    run=${text%%[! -~]*}
    if [ -n "$run" ]; then
      xdotool type --delay 40 -- "$run"
      text=${text#"$run"}
    else
      run=${text%%[ -~]*}
      printf %s "$run" | xclip -selection clipboard -i >/dev/null 2>&1
      xdotool key ctrl+v
      text=${text#"$run"}
    fi
  done
  sleep 0.2
}

# Empties the edit box that has the keyboard.
xdrive_clear_field() { xdotool key ctrl+a BackSpace; sleep 0.2; }

xdrive_screenshot() { import -window "${WIN:-root}" "$1"; }

# The program's visible windows other than the main one: message boxes, dialogs, and the
# drop-down list of a combo box (by window class: a drop-down list has no WM_NAME).
xdrive_other_windows() {
  local w
  for w in $(xdotool search --onlyvisible --class '^Keltavo$' 2>/dev/null || true); do
    [ "$w" = "$WIN" ] || echo "$w"
  done
}

# Waits up to $1 seconds for another window of the program to appear; sets OTHER to it.
xdrive_wait_other_window() {
  local tries=$(($1 * 20))
  OTHER=""
  while [ "$tries" -gt 0 ]; do
    OTHER=$(xdrive_other_windows | head -n 1)
    [ -n "$OTHER" ] && return 0
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}

# Waits up to $1 seconds until the main window is the program's only one again.
xdrive_wait_only_main_window() {
  local tries=$(($1 * 20))
  while [ "$tries" -gt 0 ]; do
    [ -z "$(xdrive_other_windows)" ] && return 0
    sleep 0.05
    tries=$((tries - 1))
  done
  return 1
}

# Answers a message box (OTHER, from xdrive_wait_other_window) with Return, as a person would
# with the box in front; without a window manager nothing else gives it the keyboard.
xdrive_answer_box() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$OTHER" ] || xdotool windowfocus --sync "$OTHER"
  xdotool key Return
}
