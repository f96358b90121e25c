#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $4: opens the test window, reports
# its id, title and geometry, holds the Q key down, and copies the screen while the picture
# is shown. With $5 = --ask the window first shows a message box: the screen is copied to
# dialog.xwd and Return answers it. Everything goes to $4 for the calling test to check.
tool=$1 scale=$2 frames=$3 dir=$4 ask=$5
. "$(dirname "$0")/x11_common.sh"
out=$dir/report.txt
ASAN_OPTIONS=detect_leaks=0 "$tool" --scale "$scale" --frames "$frames" $ask >"$dir/tool.txt" 2>&1 &
pid=$!
report_window
if [ -n "$wid" ]; then
  sleep 0.3
  if [ -n "$ask" ]; then
    sleep 0.5
    cp "$dir/Xvfb_screen0" "$dir/dialog.xwd"
    xdotool key Return
    sleep 0.3
  fi
  xdotool keydown q
  sleep 0.3
  xdotool keyup q
  sleep 0.3
  cp "$dir/Xvfb_screen0" "$dir/screen.xwd"
fi
report_exit
