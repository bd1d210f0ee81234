#!/usr/bin/env bash
# Click to sound of the Windows program under Wine beside the Linux program, in one run, on the
# same null sink of a private PulseAudio daemon, under a private X server (Wine's windows are X
# windows, so the same XTest press reaches both): e2e_click_probe (its method is described at its
# top) presses a sound button of each board in turn, PRESSES (default 20) times, each time beside
# paplay of the same clip and a warm stream; first the Linux board, then the Windows one. The
# figures of the Windows program are Wine's: its audio driver adds its own queue to WASAPI's.
#
#   wine_click.sh LINUX-BUILD-DIR [WINDOWS-BUILD-DIR]
#
# WINDOWS-BUILD-DIR (default build/windows) holds the portable folder soundboard/ and the wine-run
# wrapper (make windows); without them the benchmark says so and ends.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}" "LINUX-BUILD-DIR [WINDOWS-BUILD-DIR]"
windows=$(realpath "${2:-$tree/build/windows}")
if [[ ! -f $windows/soundboard/soundboard.exe || ! -x $windows/wine-run ]]; then
    echo "skipped: no Windows build in $windows (make windows)"
    exit 0
fi
presses=${PRESSES:-20}
button=${CLICK_BUTTON:-22}

on_exit() {
    board_stop_all
    "$tree/scripts/windows/wine-prefix.sh" stop "$HEADLESS_WORK/prefix" >/dev/null 2>&1 || true
}
headless_begin wine-click
work=$HEADLESS_WORK
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
# A prefix of the run's own, its desktop on this X server.
"$tree/scripts/windows/wine-prefix.sh" start "$work/prefix" "$DISPLAY" >/dev/null
sed "s|^export WINEPREFIX=\"[^\"]*\"|export WINEPREFIX=\"$work/prefix\"|" "$windows/wine-run" >"$work/wine-run"
chmod +x "$work/wine-run"
export SOUNDBOARD_WINE_DISPLAY=$DISPLAY
sleep 2 # the keep-alive streams bring both sinks down to low latency
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
read -r stop_x stop_y < <(board_stop_centre)
read -r page x y < <(board_button_centre "$button")
title=$(board_where title)

# The client area's place on the screen.
place_window() {
    local info
    info=$(xwininfo -id "$BOARD_WINDOW")
    BOARD_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    BOARD_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
}
# Presses the button of the board whose window is BOARD_WINDOW.
probe() {
    place_window
    board_show_page "$page"
    xdotool mousemove 0 0
    sleep 0.5
    "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$work/clip.wav" "$presses" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
}
stop_board() {
    kill "$BOARD_PID" 2>/dev/null || true
    wait "$BOARD_PID" 2>/dev/null || true
    BOARD_PID=""
}

mkdir "$work/linux"
cp "$build/app/soundboard" "$work/linux/"
board_start "$work/linux"
echo "Click to sound, 按钮$button, $presses presses: the Linux program (PulseAudio)"
probe
stop_board

cp -r "$windows/soundboard" "$work/windows"
started=$(date +%s.%N)
(cd "$work/windows" && exec "$work/wine-run" ./soundboard.exe) >"$work/wine.log" 2>&1 &
BOARD_PID=$!
BOARD_WINDOW=$(headless_wait_window "$title" 120) || {
    echo "no window of the Windows program" >&2
    exit 1
}
echo "the Windows program's window under Wine after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started }") s"
sleep 1
echo "Click to sound, 按钮$button, $presses presses: the Windows program under Wine (WASAPI)"
probe
stop_board
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
