#!/usr/bin/env bash
# Where a click's time goes in the real window, on PulseAudio's daemon and on PipeWire in the same
# run: the board loads a stand-in library (e2e_call_stamps, as bass.dll in its folder) that stamps
# each of its calls into the real one, while e2e_click_probe clicks 按钮22 PRESSES (default 40)
# times beside paplay and a warm stream and logs each press; click_legs.py then splits each of
# the board's clicks into release -> first library call -> BASS_ChannelPlay returned -> first
# sound (on PipeWire for the native recording, 1, and the one through PulseAudio's API, 2).
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
presses=${PRESSES:-40}
button=${CLICK_BUTTON:-22}

# Only the board: the display stays for the next server.
on_exit() { board_close; }
bench_begin click-legs "$build/app/soundboard"
headless_start_x
"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
cp "$build/bench/e2e_audio/libe2e_call_stamps.so" "$work/app/bass.dll"
export CALL_STAMPS_LIBRARY=$build/audiolib/bass.dll

legs() {
    local server=$1
    export CALL_STAMPS_LOG=$work/calls-$server BENCH_PRESS_LOG=$work/presses-$server
    board_start "$work/app"
    read -r stop_x stop_y < <(board_stop_centre)
    read -r page x y < <(board_button_centre "$button")
    board_show_page "$page"
    xdotool mousemove 0 0
    echo "== $server, click to sound, 按钮$button (load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$work/clip.wav" "$presses" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
    board_close
    python3 "$here/click_legs.py" "$CALL_STAMPS_LOG" "$BENCH_PRESS_LOG"
}
on_pulse() {
    headless_start_pulse "$work/pulse"
    sleep 2
    legs PulseAudio
}
# The graph's cycle held at the board's 128 frames, as in bench/pipewire/latency.sh.
on_pipewire() {
    headless_start_pipewire "$work/pipewire"
    pw-metadata -n settings 0 clock.force-quantum 128 >/dev/null
    export BENCH_MONITORS="pipewire pulse"
    legs PipeWire
}
bench_apart on_pulse
bench_apart on_pipewire
