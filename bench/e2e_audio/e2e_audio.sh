#!/usr/bin/env bash
# The real program's sound, measured under a private X server and a private PulseAudio daemon
# with two null sinks: the press sequence and the memory of the clips with the real library
# (e2e_press_sequence), then click to sound in the real window beside paplay of the same clip
# (e2e_click_probe: its method is described at its top), and the breaks of the output while a clip
# plays, for the board and for paplay of the same clip. PRESSES (default 20) presses each.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
presses=${PRESSES:-20}

on_exit() { board_stop_all; }
bench_begin e2e-bench "$build/app/soundboard"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"

# In directories of their own, where each writes bass.dll from its embedded image.
mkdir "$work/press"
cp "$build/bench/e2e_audio/e2e_press_sequence" "$work/press/"
(cd "$work/press" && ./e2e_press_sequence)

# Click to sound for each of CLICK_BUTTONS (default 按钮1 "段子笑声" and 按钮22 "女吻" at
# 44,100 Hz, 按钮26 at 22,050 Hz, 按钮3 at 16,000 Hz, 按钮7 "激烈掌声" at 11,025 Hz), CLICKS
# (default 10) presses each, each sound stopped once heard so that every press starts from
# silence; then again under BUSY_LOOPS (default 2) busy loops of `yes`, stopped by their PIDs.
board_start "$work/app"
read -r stop_x stop_y < <(board_stop_centre)
for loops in 0 "${BUSY_LOOPS:-2}"; do
    bench_load_start "$loops"
    for button in ${CLICK_BUTTONS:-1 22 26 3 7}; do
        "$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
        read -r page x y < <(board_button_centre "$button")
        board_show_page "$page"
        xdotool mousemove 0 0
        echo "Click to sound, 按钮$button, ${CLICKS:-10} presses each, in turn, $loops busy loops," \
            "load $(cut -d' ' -f1 /proc/loadavg) (targets: board p50 <= 10 ms, p90 <= 15 ms," \
            "nothing subtracted, beside paplay and a warm 256-frame stream)"
        "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
            "$work/clip.wav" "${CLICKS:-10}" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
    done
    bench_load_stop
done
board_show_page 1

# Breaks: 10 s of 按钮1 "段子笑声" (17 s long), recorded and followed sample by sample.
long=1
seconds=${PLAY_SECONDS:-10}
"$SOUND_CHECK_PROGRAM" wav "$long" "$work/long.wav"
echo "Breaks of the output while a clip plays, $seconds s of 按钮$long: silence put in, samples left out"
board_record a "$work/board-plays.raw"
sleep 0.3
board_click_button "$long"
sleep "$seconds"
board_click_stop
sleep 0.3
board_stop_recorders
echo "board  $("$SOUND_CHECK_PROGRAM" breaks "$work/board-plays.raw" "$long")"
board_record a "$work/paplay-plays.raw"
sleep 0.3
paplay "$work/long.wav" &
player=$!
sleep "$seconds"
kill "$player" 2>/dev/null || true
wait "$player" 2>/dev/null || true
sleep 0.3
board_stop_recorders
echo "paplay $("$SOUND_CHECK_PROGRAM" breaks "$work/paplay-plays.raw" "$long")"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
