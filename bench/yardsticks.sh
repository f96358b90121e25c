#!/bin/sh
# Velmor's speed against two yardsticks run as black boxes (the z80ex library on zexdoc,
# the Fuse emulator on the same snapshots), and its own figures at real speed:
#   sh bench/yardsticks.sh [BUILD_DIR]        (default: build)
# Reports, in this order:
#   zexdoc   CPU seconds of velmor-cpm and of the same exerciser on z80ex
#   fps      frames per CPU second at maximum speed in a window, Velmor and Fuse, on a 128K
#            game in play and on a BASIC program that never halts (from two runs of
#            different lengths, so that start-up cancels out; the median of five rounds
#            in which the two emulators take turns)
#   cpu      CPU use at real speed in a window, Velmor with sound and Fuse with and
#            without, per cent of one core over 10 emulated seconds, and the frame rate
#            each reached
#   latency  Velmor's sound latency and underruns over $LATENCY_SECONDS (default 600)
#   startup  Velmor's time from the process start to the first frame shown (best of 5)
# Windows open on an Xvfb of the script's own; sound goes to SDL's file-writing driver,
# which waits whole milliseconds per period and so keeps time only roughly. CPU times come from the kernel (user + system), which
# a loaded machine inflates less than elapsed time; the load average is printed first
# and last. Timings are figures to read, never test assertions.
#
# Needs the packages of scripts/setup.sh and, for the yardsticks only, fuse-emulator-sdl and
# libz80ex-dev (installed here with apt-get when missing and run as root); the 128K game and
# the exerciser come from the shared test data ($VELMOR_TESTDATA).
set -e
build=$(cd "${1:-build}" && pwd)
data=${VELMOR_TESTDATA:-$(cd "$(dirname "$0")/.." && pwd)/../shared/testdata}
work=$(mktemp -d /tmp/velmor-yardsticks.XXXXXX)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
roms=/usr/share/spectrum-roms

need() {
  dpkg -s "$1" >/dev/null 2>&1 && return
  [ "$(id -u)" = 0 ] || { echo "missing package $1 (apt-get install $1)"; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$1" >/dev/null
}
need fuse-emulator-sdl
need libz80ex-dev
cc -O2 -o "$work/z80ex_cpm" "$(dirname "$0")/yardsticks/z80ex_cpm.c" -lz80ex

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

velmor="$build/velmor"
# A fresh copy of the shipped configuration, so that the runs neither read a stale one nor
# write their session into the build.
ini="$work/velmor.ini"
cp "$(dirname "$0")/../data/velmor.ini" "$ini"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

# CPU seconds (user + system) of a command, from the kernel's accounting.
cpu_of() {
  /usr/bin/time -o "$work/time" -f "%U %S" "$@" >/dev/null 2>&1 || true
  awk '{print $1 + $2}' "$work/time"
}
ratio() { echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; }

# The snapshots: the 128K game in play, and a BASIC program drawing and changing the border.
"$velmor" -i "$ini" --headless --frames 3000 --type 'LOAD ""\nnnnnnnnnnnnnnntttttttttttttttttttttttttttttttttttttttttttttt' \
  --save "$work/game.sna" "$data/software/impossamal128-RC2.tap" >/dev/null
"$velmor" -i "$ini" --headless --frames 1500 --type '10 BORDER RND*7: PLOT RND*255,RND*175: GOTO 10\nRUN\n' \
  --save "$work/basic.sna" >/dev/null

echo "zexdoc:"
v=$(cpu_of "$build/velmor-cpm" "$data/z80/cpm/zexdoc.com")
z=$(cpu_of "$work/z80ex_cpm" "$data/z80/cpm/zexdoc.com")
echo "  velmor-cpm $v s, z80ex $z s: $(ratio "$z" "$v") times as fast"

# Fuse at maximum speed: its debugger ends the run at a frame count.
fuse() {
  cmd=$(printf 'breakpoint time 0 if spectrum:frames == %d\ncommands 1\nexit\nend' "$2")
  # Fuse now and then leaves at once under Xvfb; such a run is taken again.
  for try in 1 2 3 4 5; do
    start=$(date +%s%N)
    t=$(cpu_of fuse-sdl --machine pentagon --rom-pentagon-0 $roms/opense-stub.rom --rom-pentagon-1 $roms/opense.rom \
      --rom-pentagon-2 $roms/opense.rom --no-sound --speed 100000 --debugger-command "$cmd" "$1")
    [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 300 ] && { echo "$t"; return; }
  done
  echo 0
}

# The machine's speed drifts by a third within minutes on a shared host, so the two programs
# take turns: each round measures both, and the median of five rounds' ratios is reported
# with the median frame rates.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "fps at maximum speed in a window (median of 5 rounds, each program in turn):"
for snap in game basic; do
  for round in 1 2 3 4 5; do
    v1=$(cpu_of "$velmor" -i "$ini" --max-speed --frames 10000 "$work/$snap.sna")
    v2=$(cpu_of "$velmor" -i "$ini" --max-speed --frames 40000 "$work/$snap.sna")
    f1=$(fuse "$work/$snap.sna" 5000)
    f2=$(fuse "$work/$snap.sna" 15000)
    echo "$v1 $v2 $f1 $f2" | awk '$2 > $1 && $4 > $3 {v = 30000 / ($2 - $1); f = 10000 / ($4 - $3); printf "%.0f %.0f %.2f\n", v, f, v / f}'
  done >"$work/rounds"
  vf=$(cut -d' ' -f1 "$work/rounds" | median)
  ff=$(cut -d' ' -f2 "$work/rounds" | median)
  r=$(cut -d' ' -f3 "$work/rounds" | median)
  lo=$(cut -d' ' -f3 "$work/rounds" | sort -g | head -n 1)
  hi=$(cut -d' ' -f3 "$work/rounds" | sort -g | tail -n 1)
  echo "  $snap: Velmor $vf, Fuse $ff: $r times as many (rounds $lo to $hi)"
done

# CPU use at real speed, per cent of one core: the CPU seconds (user + system, all threads)
# between a run of 150 frames and one of 650, that is per 10 emulated seconds, so that
# start-up cancels out (the least of $3 runs of each); with the frames per second of wall
# time the longer run reached, for the file-writing sound driver does not hold every
# program to real time.
# real_speed PROGRAM SOUND RUNS: PROGRAM is velmor or fuse, SOUND yes or no.
real_speed() {
  for frames in 150 650; do
    for run in $(seq "$3"); do
      if [ "$1" = velmor ]; then
        /usr/bin/time -o "$work/time" -f "%e %U %S" "$velmor" -i "$ini" --frames $frames "$work/game.sna" \
          >/dev/null 2>&1 || true
      else
        cmd=$(printf 'breakpoint time 0 if spectrum:frames == %d\ncommands 1\nexit\nend' "$frames")
        quiet=; [ "$2" = no ] && quiet=--no-sound
        for try in 1 2 3 4 5; do  # a run that leaves at once is taken again, as above
          /usr/bin/time -o "$work/time" -f "%e %U %S" fuse-sdl --machine pentagon --rom-pentagon-0 $roms/opense-stub.rom \
            --rom-pentagon-1 $roms/opense.rom --rom-pentagon-2 $roms/opense.rom $quiet --debugger-command "$cmd" \
            "$work/game.sna" >/dev/null 2>&1 || true
          awk '{exit !($1 < 1)}' "$work/time" || break
        done
      fi
      echo "$frames $(cat "$work/time")"
    done
  done | awk '{c = $3 + $4; if (!($1 in cpu) || c < cpu[$1]) cpu[$1] = c; if (!($1 in e) || $2 < e[$1]) e[$1] = $2}
    END {printf "%.2f %% (%.1f frames/s)", (cpu[650] - cpu[150]) * 100 / 10, 500 / (e[650] - e[150])}'
}
echo "cpu at real speed in a window, the game:"
echo "  Velmor with sound $(real_speed velmor yes 3)"
echo "  Fuse with sound $(real_speed fuse yes 1)"
echo "  Fuse without sound $(real_speed fuse no 3)"

seconds=${LATENCY_SECONDS:-600}
echo "latency over $seconds s of the game:"
"$velmor" -i "$ini" --stats --frames $((seconds * 50)) "$work/game.sna" 2>&1 | sed -n 's/^stats: sound /  /p'

echo "startup:"
best=999999
for i in 1 2 3 4 5; do
  ms=$("$velmor" -i "$ini" --stats --frames 2 "$work/game.sna" 2>&1 | sed -n 's/^stats: first frame \([0-9]*\) ms.*/\1/p')
  [ -n "$ms" ] && [ "$ms" -lt "$best" ] && best=$ms
done
echo "  first frame $best ms after the start"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
