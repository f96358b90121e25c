#!/bin/sh
# Runs on the X server of DISPLAY, whose frame buffer is in $4: opens the test window, reports
# its id, title and geometry, holds the Q key down, and copies the screen while the picture
# is shown. With $5 = --ask the window first shows a message box: the screen is copied to
# dialog.xwd and Return answers it. With $5 = --prompts the window first asks for texts and
# for files in $4/files, which are typed, confirmed with Return or cancelled with Escape.
# Everything goes to $4 for the calling test to check.
tool=$1 scale=$2 frames=$3 dir=$4 dialogs=$5
. "$(dirname "$0")/x11_common.sh"
out=$dir/report.txt
case $dialogs in
  --prompts) set -- --prompts "$dir/files" ;;
  --ask) set -- --ask ;;
  *) set -- ;;
esac
ASAN_OPTIONS=detect_leaks=0 "$tool" --scale "$scale" --frames "$frames" "$@" >"$dir/tool.txt" 2>&1 &
pid=$!
report_window
if [ -n "$wid" ]; then
  sleep 0.3
  if [ "$dialogs" = --ask ]; then
    sleep 0.5
    cp "$dir/Xvfb_screen0" "$dir/dialog.xwd"
    xdotool key Return
    sleep 0.3
  fi
  if [ "$dialogs" = --prompts ]; then
    # Keys are held for a moment, except the first Return: the text prompt must take a press
    # shorter than a frame too.
    press() { sleep 0.5; xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; }
    typed() { sleep 0.5; xdotool type "$1"; }
    typed X; sleep 0.5; xdotool key Return
    typed sub/inner.tap; press Return
    press Escape
    typed missing.tap; press Return; press Escape
    sleep 0.3
  fi
  xdotool keydown q
  sleep 0.3
  xdotool keyup q
  sleep 0.3
  cp "$dir/Xvfb_screen0" "$dir/screen.xwd"
fi
end_program
