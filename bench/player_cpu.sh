#!/usr/bin/env bash
# CPU time that qib_player takes in a minute of idling and in a minute of
# playing, each in a private Xvfb (no vsync there: the frame cap holds it).
# Usage: bench/player_cpu.sh [build dir] [seconds]   (defaults: build, 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
seconds=${2:-60}
probe="$build/tests/player/window/qib_player_probe"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A recording longer than the measurement, encoded by qib_codec.
sox -q -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth $((seconds + 30)) sine 440 sine 660 gain -6
"$build/codec/qib_codec" encode "$work/tone.wav" --title "CPU probe" >/dev/null

# CPU ticks (user + system) so far of process $1, and of its GUI thread.
cpu_ticks() {
  awk '{ printf "%d ", $14 + $15 }' "/proc/$1/stat" "/proc/$1/task/$1/stat"
}

measure() {  # name, then the probe's arguments
  local name=$1; shift
  xvfb-run -a -s "-screen 0 640x600x24" env SDL_AUDIODRIVER=dummy "$probe" "$@" >"$work/$name.log" 2>&1 &
  local runner=$!
  local pid=""
  for _ in $(seq 100); do
    pid=$(pgrep -n -f "^$probe" || true)
    [[ -n "$pid" ]] && break
    sleep 0.1
  done
  sleep 5  # start-up, and the decode when playing
  local before after state
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  grep -q "playing=1" "$work/$name.log" && state=playing || state="not playing"
  kill "$pid"; wait "$runner" || true
  echo "$before $after" | awk -v hz="$(getconf CLK_TCK)" -v name="$name" -v s="$seconds" -v state="$state" \
    '{ printf "%-8s %6.2f s of CPU in %s s, of which the GUI thread %6.2f s (%s)\n",
       name, ($3 - $1) / hz, s, ($4 - $2) / hz, state }'
}

measure idle
measure playing "$work/tone.qib"
