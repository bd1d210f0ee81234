#!/usr/bin/env bash
# Press to first sound through the board's page server (the request a page's press sends, on a
# kept connection from 127.0.0.1) beside a click in the board's window and a warm stream, press
# for press in turn (remote_press_probe), idle and under as many busy loops as cores; with
# `soundboard --play` where the board has it. Target: the page within 3 ms of the window's
# median. PRESSES (default 20) each; BUTTON (default 7).
set -euo pipefail
build=$(realpath "${1:?usage: press_latency.sh BUILD-DIR}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../../tests/e2e_audio/board.sh"
source "$here/../common/bench.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
button=${BUTTON:-7}

on_exit() { board_stop_all; }
bench_begin remote-press "$build/app/soundboard"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A"
sleep 2 # the keep-alive stream brings the sink down to low latency

board_start "$work/app"
page=$("$work/app/soundboard" --where remote)
port=${page##*:}
port=${port%/}
"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
read -r shown x y < <(board_button_centre "$button")
board_show_page "$shown"
read -r stop_x stop_y < <(board_stop_centre)
for loops in 0 "$(nproc)"; do
    bench_load_start "$loops"
    echo "Press to sound, 按钮$button, ${PRESSES:-20} presses each in turn, $loops busy loops," \
        "load $(cut -d' ' -f1 /proc/loadavg) (target: page median within 3 ms of the window's)"
    "$build/bench/remote/remote_press_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))" "$port" "$button" "$work/clip.wav" \
        "${PRESSES:-20}" "$work/app/soundboard"
    bench_load_stop
done
