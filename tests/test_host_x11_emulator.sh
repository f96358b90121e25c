#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $3: starts the emulator with the
# configuration $2, reports its window, copies the screen after the boot picture is up,
# presses Return, and copies the screen again. Results go to $3 for the calling test.
velmor=$1 ini=$2 dir=$3
out=$dir/report.txt
ASAN_OPTIONS=detect_leaks=0 "$velmor" -i "$ini" --frames 250 >"$dir/velmor.txt" 2>&1 &
pid=$!
wid=
for i in $(seq 600); do  # up to a minute on a loaded machine
  wid=$(xdotool search --name '^VelmorTrisko$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.1
done
{
  echo "wid $wid"
  [ -n "$wid" ] && echo "title $(xdotool getwindowname "$wid")"
  [ -n "$wid" ] && xwininfo -id "$wid" | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/origin\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/\1 \2/p'
} >"$out"
if [ -n "$wid" ]; then
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool mousemove 0 0
  sleep 2
  cp "$dir/Xvfb_screen0" "$dir/before.xwd"
  xdotool keydown Return
  sleep 0.2
  xdotool keyup Return
  sleep 1.5
  cp "$dir/Xvfb_screen0" "$dir/after.xwd"
fi
wait "$pid"
echo "exit $?" >>"$out"
