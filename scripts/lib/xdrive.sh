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
  # The client area (903 × 590) sits at the bottom of the window, under the menu bar.
  CLIENT_X=$X
  CLIENT_Y=$((Y + HEIGHT - 590))
}

# Clicks the centre of a control given by its client rectangle (x y w h).
xdrive_click() {
  xdotool mousemove --sync $((CLIENT_X + $1 + $3 / 2)) $((CLIENT_Y + $2 + $4 / 2)) click 1
  sleep 0.2
}

# Controls inside the detection panel (GroupBox3 at 152,17).
xdrive_click_detection() { xdrive_click $((152 + $1)) $((17 + $2)) "$3" "$4"; }

xdrive_type() { xdotool type --delay 40 -- "$1"; sleep 0.2; }

xdrive_screenshot() { import -window "${WIN:-root}" "$1"; }
