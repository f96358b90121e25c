#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $3: starts the emulator with the
# configuration $2 and plays the scenario $4 on its window as a user would, copying the
# screen at the points the calling test checks. Results go to $3.
#   start   the first picture of a new user's window
#   menu    the menu bar at the top edge (View, Window scale, 3x), then by F10 (View, Full
#           screen), then Tools, Settings
#   escape  every dialog opened by its key and closed with Escape, then a POKE typed
#   alt2    Alt+2 on the copyright screen
#   fatal   a configuration that stops the start-up: the message box answered with Return
#   pointer the pointer moved over the picture, left alone until it hides, moved again
#   move    the window moved to "$5" ("X Y") and set to scale 1 by Alt+1, then closed
#   restore the window waited for until it stands at "$5" ("X Y WIDTH HEIGHT")
velmor=$1 ini=$2 dir=$3 scenario=$4 where=$5
. "$(dirname "$0")/x11_common.sh"
out=$dir/report.txt
# With a sound device, as a desktop has one.
ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy "$velmor" -i "$ini" >"$dir/velmor.txt" 2>&1 &
pid=$!
report_window

# A key held for a moment, as a hand presses it; then time for the program to answer.
press() {
  for k in "$@"; do xdotool keydown "$k"; done
  sleep 0.1
  for k in "$@"; do xdotool keyup "$k"; done
  sleep 0.6
}
geometry() {
  xwininfo -id "$wid" 2>/dev/null |
    sed -n "s/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/$1origin\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/$1\1 \2/p" >>"$out"
}
shot() { cp "$dir/Xvfb_screen0" "$dir/$1.xwd"; }
# Polls the window for up to 20 s until its "X Y WIDTH HEIGHT" begins with $2, then writes
# its geometry with the prefix $1.
await_geometry() {
  for i in $(seq 200); do
    now=$(xwininfo -id "$wid" 2>/dev/null | awk '/Absolute upper-left X/ {x = $NF}
      /Absolute upper-left Y/ {y = $NF} /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
    case "$now " in "$2 "*) break ;; esac
    sleep 0.1
  done
  geometry "$1"
}
# The pointer's state once it is $2 ("blank" or "shown") or $3 seconds have passed, as "$1 state".
cursor() { echo "$1 $(python3 "$(dirname "$0")/x11_cursor.py" "$2" "$3")" >>"$out"; }

if [ -n "$wid" ]; then
  x0=$(sed -n 's/^originX //p' "$out")
  y0=$(sed -n 's/^originY //p' "$out")
  case $scenario in
    start)
      sleep 4
      shot start
      ;;
    menu)
      sleep 2
      xdotool mousemove $((x0 + 300)) $((y0 + 200))
      sleep 0.5
      xdotool mousemove $((x0 + 300)) "$y0"
      sleep 1
      shot bar
      # Opened by the pointer: the first arrow opens File, three more reach View.
      press Down
      press Right; press Right; press Right
      press Return            # Window scale >
      press Down; press Down  # 1x, 2x, 3x
      press Return
      sleep 1
      geometry scaled
      xdotool mousemove $((x0 + 300)) $((y0 + 400))
      press F10               # File
      press Right; press Right; press Right
      press Down              # Window scale >, Full screen
      press Return
      sleep 1
      geometry full
      press F10
      press Left; press Left  # from File: Help, Tools
      for i in 1 2 3 4 5 6 7; do press Down; done
      press Return            # Tools: Monitor ... Settings...
      sleep 1
      shot settings
      press Escape
      ;;
    escape)
      sleep 3
      for keys in F2 F3 "alt p" F4 "alt t" "alt w" F1 F10; do
        press $keys
        sleep 0.5
        press Escape
      done
      press alt p
      sleep 0.5
      xdotool type --delay 120 "16384,255"
      press Return
      sleep 1
      shot poke
      ;;
    alt2)
      sleep 4
      shot before
      press alt 2
      sleep 1.5
      geometry after
      shot after
      ;;
    fatal)
      sleep 1
      press Return
      ;;
    pointer)
      xdotool mousemove $((x0 + 300)) $((y0 + 200))
      cursor moved shown 0
      cursor idle blank 20
      xdotool mousemove $((x0 + 320)) $((y0 + 220))
      cursor again shown 10
      ;;
    move)
      # Without a window manager the program sees the move at once.
      xdotool windowmove "$wid" $where
      await_geometry moved "$where"
      press alt 1
      await_geometry scaled "$where 320"
      ;;
    restore)
      await_geometry restored "$where"
      ;;
  esac
  [ "$scenario" = fatal ] || python3 "$(dirname "$0")/x11_close_window.py" "$wid"
fi
end_program
