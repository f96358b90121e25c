# Sourced by the X11 test scripts. The caller has started the program under test in the
# background ($pid) and names its report file in $out.

# Waits up to a minute (a loaded machine) for the shown window whose title begins with
# VelmorTrisko (the emulator adds the machine and the file) and sets
# $wid (empty when none appeared); writes the window's id, title and geometry to $out, then
# gives the window the keyboard focus with the pointer out of its way. A window that is gone
# by the time it is read is searched for again.
report_window() {
  wid=
  for i in $(seq 600); do
    wid=$(xdotool search --onlyvisible --name '^VelmorTrisko' 2>/dev/null | head -n 1)
    if [ -n "$wid" ]; then
      title=$(xdotool getwindowname "$wid" 2>/dev/null) &&
        info=$(xwininfo -id "$wid" 2>/dev/null) && break
      wid=
    fi
    sleep 0.1
  done
  {
    echo "wid $wid"
    if [ -n "$wid" ]; then
      echo "title $title"
      echo "$info" | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/origin\1 \2/p; s/^ *\(Width\|Height\): *\([0-9]*\)/\1 \2/p'
    fi
  } >"$out"
  if [ -n "$wid" ]; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool mousemove 0 0
  fi
}

# Waits for the program and adds its exit code to $out.
report_exit() {
  wait "$pid"
  echo "exit $?" >>"$out"
}

# Gives the program 30 s to end (a dialog left open would hold it for ever), then stops it;
# its exit code goes to $out.
end_program() {
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  report_exit
}
