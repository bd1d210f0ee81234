#!/usr/bin/env bash
# Start-up under Wine: from process start until its window is mapped, median of RUNS runs under
# a private Xvfb, for the Windows board and for a minimal Qt window built the same way, in the
# same run, with one wineserver kept for the run (Wine's figures, not Windows'). Needs the
# Windows build (make windows) and the Linux build's sound_check (the argument), which names the
# board's title.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}" "LINUX-BUILD-DIR"
windows=$tree/build/windows
runs=${RUNS:-10}
if [[ ! -f $windows/soundboard/soundboard.exe || ! -f $windows/tests/windows/minimal_window.exe ]]; then
  echo "skipped: no Windows build in $windows (make windows)"
  exit 0
fi
work=$(mktemp -d -t soundboard-wine-startup.XXXXXX)
prefix=$work/prefix
wine_run=$work/wine-run
cleanup() {
  headless_stop_all
  "$tree/scripts/windows/wine-prefix.sh" stop "$prefix" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
headless_start_x
headless_start_pulse "$work/pulse"
# Its desktop process on this X server, so that the programs' windows are shown there.
"$tree/scripts/windows/wine-prefix.sh" start "$prefix" "$DISPLAY" >/dev/null
sed "s|^export WINEPREFIX=\"[^\"]*\"|export WINEPREFIX=\"$prefix\"|" "$windows/wine-run" >"$wine_run"
chmod +x "$wine_run"
export SOUNDBOARD_WINE_DISPLAY=$DISPLAY
cp -r "$windows/soundboard" "$work/app"
cp "$windows/tests/windows/minimal_window.exe" "$work/app/"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Milliseconds from the start of PROGRAM in the app folder until its window titled TITLE is
# mapped (Wine maps helper windows of its own first, so the first map of any window says nothing),
# looked for every few milliseconds; then the program is ended.
time_to_window() {
  local title=$1 program=$2 start pid
  start=$(date +%s%N)
  (cd "$work/app" && exec "$wine_run" "$program") >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { echo "$program ended without a window" >&2; return 1; }
  done
  echo $((($(date +%s%N) - start) / 1000000))
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Wine ends the program's own processes with it; its windows go with the process.
  while xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do sleep 0.05; done
}
title=$("$build/tests/e2e_audio/sound_check" where title)
board=() minimal=()
# A first start of each warms Wine's and Qt's caches (fonts); it is not counted.
time_to_window "$title" ./soundboard.exe >/dev/null
time_to_window minimal ./minimal_window.exe >/dev/null
for _ in $(seq "$runs"); do
  board+=("$(time_to_window "$title" ./soundboard.exe)")
  minimal+=("$(time_to_window minimal ./minimal_window.exe)")
done
b=$(printf '%s\n' "${board[@]}" | median)
m=$(printf '%s\n' "${minimal[@]}" | median)
printf 'start-up under Wine until its window is mapped, median of %d: board %.1f ms, minimal Qt window %.1f ms, ratio %.2f (load %s)\n' \
  "$runs" "$b" "$m" "$(awk -v b="$b" -v m="$m" 'BEGIN { print b / m }')" "$(cut -d' ' -f1-3 /proc/loadavg)"
