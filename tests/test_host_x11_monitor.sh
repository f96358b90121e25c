#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $3: starts the emulator with the
# configuration $2 on the snapshot $4 with the breakpoint $5, waits for the monitor's
# 640 x 480 window, copies the screen, presses F7 (a step), copies it again, then closes the
# window while the monitor holds the emulator. Results go to $3 for the calling test.
velmor=$1 ini=$2 dir=$3 snapshot=$4 condition=$5
. "$(dirname "$0")/x11_common.sh"
out=$dir/report.txt
ASAN_OPTIONS=detect_leaks=0 "$velmor" -i "$ini" --break "$condition" "$snapshot" >"$dir/velmor.txt" 2>&1 &
pid=$!
report_window
if [ -n "$wid" ]; then
  for i in $(seq 300); do
    xwininfo -id "$wid" 2>/dev/null | grep -q 'Width: *640' && break
    sleep 0.1
  done
  xwininfo -id "$wid" 2>/dev/null | sed -n 's/^ *\(Width\|Height\): *\([0-9]*\)/monitor\1 \2/p' >>"$out"
  sleep 1
  cp "$dir/Xvfb_screen0" "$dir/monitor.xwd"
  xdotool keydown F7
  sleep 0.2
  xdotool keyup F7
  sleep 1
  cp "$dir/Xvfb_screen0" "$dir/step.xwd"
  python3 "$(dirname "$0")/x11_close_window.py" "$wid"
fi
report_exit
