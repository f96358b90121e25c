#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $3: starts the emulator with the
# configuration $2, reports its window, copies the screen after the boot picture is up,
# presses Return, and copies the screen again. Results go to $3 for the calling test.
velmor=$1 ini=$2 dir=$3
. "$(dirname "$0")/x11_common.sh"
out=$dir/report.txt
ASAN_OPTIONS=detect_leaks=0 "$velmor" -i "$ini" --frames 250 >"$dir/velmor.txt" 2>&1 &
pid=$!
report_window
if [ -n "$wid" ]; then
  sleep 2
  cp "$dir/Xvfb_screen0" "$dir/before.xwd"
  xdotool keydown Return
  sleep 0.2
  xdotool keyup Return
  sleep 1.5
  cp "$dir/Xvfb_screen0" "$dir/after.xwd"
fi
report_exit
