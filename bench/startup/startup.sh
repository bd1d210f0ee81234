#!/usr/bin/env bash
# Start-up time: from process start until the window is mapped, median of 10 runs under a private
# Xvfb and sound server, for the board and for two minimal Qt windows measured in the same run: a
# bare one, and one with a label in each of the board's three faces (target: the board within 1.3
# times the second).
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
runs=${RUNS:-10}
headless_begin startup "$build/app/soundboard"
work=$HEADLESS_WORK
headless_start_x
headless_start_pulse "$work/pulse"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
board=() minimal=() faces=()
for _ in $(seq "$runs"); do
    # Interleaved, so all see the same machine load.
    board+=("$(cd "$work/app" && "$build/bench/startup/time_to_map" ./soundboard)")
    minimal+=("$("$build/bench/startup/time_to_map" "$build/bench/startup/minimal_window")")
    faces+=("$("$build/bench/startup/time_to_map" "$build/bench/startup/minimal_faces")")
done
b=$(printf '%s\n' "${board[@]}" | median)
m=$(printf '%s\n' "${minimal[@]}" | median)
f=$(printf '%s\n' "${faces[@]}" | median)
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'start-up until mapped, median of %d: board %.1f ms, minimal Qt window %.1f ms (ratio %.2f),' \
    "$runs" "$b" "$m" "$(awk -v b="$b" -v m="$m" 'BEGIN { print b / m }')"
printf ' minimal window with the three faces %.1f ms (ratio %.2f, target <= 1.3)\n' \
    "$f" "$(awk -v b="$b" -v f="$f" 'BEGIN { print b / f }')"
