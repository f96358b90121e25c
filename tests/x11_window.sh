# Sourced by the X11 test scripts. find_window OUT waits up to a minute (a loaded machine)
# for the test window, writes its id, title and geometry to OUT and, when it came, focuses
# it with the pointer out of the way; $wid is its id, empty if none came.
find_window() {
  wid=
  for i in $(seq 600); do
    wid=$(xdotool search --name '^VelmorTrisko$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  {
    echo "wid $wid"
    [ -n "$wid" ] && echo "title $(xdotool getwindowname "$wid")"
    [ -n "$wid" ] && xwininfo -id "$wid" | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/origin\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/\1 \2/p'
  } >"$1"
  if [ -n "$wid" ]; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool mousemove 0 0
  fi
}
