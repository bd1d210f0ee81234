#!/usr/bin/env bash
# Trigger to first sound and click to sound, on PulseAudio's daemon and on PipeWire in the same
# run, each with one null sink and the board alone on it (no keep-alive stream, so the sink runs at
# the latency the board asks). For each server:
#   - trigger to first sound through the built library beside a warm 256-frame stream, press for
#     press in turn (pipewire_trigger_probe), PRESSES (default 20) presses 300 ms apart, then
#     REST_PRESSES (default 5) presses after 7 s of silence each, when the library's PipeWire
#     output has rested;
#   - click to sound in the real window (按钮22, half a second long) beside paplay and the warm
#     stream (bench/e2e_audio's e2e_click_probe).
# The library is left to pick its output itself, as the program does.
set -euo pipefail
build=$(realpath "${1:?usage: latency.sh BUILD-DIR}")
presses=${PRESSES:-20}
rest_presses=${REST_PRESSES:-5}
button=${CLICK_BUTTON:-22}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../../tests/e2e_audio/board.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
WM_CLOSE_PROGRAM=$build/tests/app/wm_close
work=$(mktemp -d -t soundboard-pw-latency.XXXXXX)
trap 'board_stop_all 2>/dev/null; headless_stop_pipewire "$work/pipewire"; headless_stop_all; rm -rf "$work"' EXIT
unset SOUNDBOARD_AUDIO_BACKEND
headless_start_x
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 0.5 sine 1000 vol 0.5
lame --quiet -b 192 "$work/tone.wav" "$work/tone.mp3"
"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
onset=$("$SOUND_CHECK_PROGRAM" onset "$button")
onset=${onset#onset_ms=}
mkdir "$work/app"
cp "$build/app/soundboard" "$work/app/"

measure() {
    local server=$1
    echo "== $server (load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" "$work/tone.mp3" \
        "$work/tone.wav" a.monitor "$presses" 300
    "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" "$work/tone.mp3" \
        "$work/tone.wav" a.monitor "$rest_presses" 7000
    board_start "$work/app"
    read -r stop_x stop_y < <(board_stop_centre)
    read -r page x y < <(board_button_centre "$button")
    board_show_page "$page"
    xdotool mousemove 0 0
    echo "click to sound, 按钮$button:"
    "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$work/clip.wav" "$presses" "$onset" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
    board_close
    echo "board's log: $(tr '\n' ' ' <"$work/app/board.log" | cut -c1-200)"
}

(
    headless_start_pulse "$work/pulse"
    # Only the board on the sink: the keep-alive stream the starter leaves would set its latency.
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; i--)); do
        [[ $(cat "/proc/${HEADLESS_PIDS[i]}/comm" 2>/dev/null) == pacat ]] &&
            kill "${HEADLESS_PIDS[i]}"
    done
    sleep 1
    measure PulseAudio
    headless_stop_all
)
(
    headless_start_pipewire "$work/pipewire"
    measure PipeWire
    headless_stop_pipewire "$work/pipewire"
)
