#!/usr/bin/env bash
# CPU time of the whole program while idle, window shown and then hidden, as a share of one core,
# read from /proc over a fixed span (60 s each unless IDLE_SECONDS says otherwise).
set -euo pipefail
build=$(realpath "${1:?usage: idle_cpu.sh BUILD-DIR}")
span=${IDLE_SECONDS:-60}
source "$(dirname "$0")/../../scripts/headless.sh"
board=""
on_exit() { [[ -z $board ]] || kill "$board" 2>/dev/null; }
headless_begin idle "$build/app/soundboard"
work=$HEADLESS_WORK
headless_start_x
headless_start_pulse "$work/pulse"
headless_start_tray
(cd "$work/app" && exec ./soundboard) &
board=$!
window=$(headless_wait_window "$("$build/app/soundboard" --where title)" 20)
sleep 3 # let start-up settle

ticks() { awk '{ print $14 + $15 }' "/proc/$board/stat"; }
hz=$(getconf CLK_TCK)
measure() {
    local before after
    before=$(ticks)
    sleep "$span"
    after=$(ticks)
    awk -v t=$((after - before)) -v hz="$hz" -v s="$span" 'BEGIN { printf "%.2f %%", 100 * t / hz / s }'
}
shown=$(measure)
xdotool keydown F6; sleep 0.05; xdotool keyup F6
sleep 1
hidden=$(measure)
echo "idle CPU over ${span} s, share of one core: window shown $shown, hidden $hidden"
