#!/usr/bin/env bash
# Trigger to first sound and click to sound, on PulseAudio's daemon and on PipeWire in the same
# run, each with one null sink (on PipeWire with nothing else on it, so the graph runs at the
# quantum the library asks; PulseAudio's keeps the starter's keep-alive stream, without which its
# idle null sink stalls the first stream). For each server:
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
mkdir "$work/app"
# Stops what was started after the first N PIDs (the display and tray stay), and the daemon.
stop_since() {
    local i
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= $1; i--)); do
        kill "${HEADLESS_PIDS[i]}" 2>/dev/null || true
    done
    [[ -f $PULSE_RUNTIME_PATH/pid ]] && kill "$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null)" 2>/dev/null || true
    sleep 1
}
cp "$build/app/soundboard" "$work/app/"

# On PipeWire the probes' own recording (64-frame reads) would pull the graph's quantum below the
# board's; the quantum is held where the board alone would put it (QUANTUM, default the library's
# 128), or at each of QUANTA in turn for the trigger probe. The graph runs only at powers of two:
# a quantum in between runs at the power of two below it.
quantum() {
    [[ $server == PipeWire ]] && pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null
    return 0
}
measure() {
    server=$1
    local q
    echo "== $server (load $(cut -d' ' -f1-3 /proc/loadavg))"
    for q in ${QUANTA:-128}; do
        quantum "$q"
        [[ $server == PipeWire ]] && echo "graph quantum $q frames at 48 kHz:"
        "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" \
            "$work/tone.mp3" "$work/tone.wav" a.monitor "$presses" 300
    done
    quantum "${QUANTUM:-128}"
    "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" "$work/tone.mp3" \
        "$work/tone.wav" a.monitor "$rest_presses" 7000
    board_start "$work/app"
    read -r stop_x stop_y < <(board_stop_centre)
    read -r page x y < <(board_button_centre "$button")
    board_show_page "$page"
    xdotool mousemove 0 0
    echo "click to sound, 按钮$button:"
    "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" "$((BOARD_Y + y))" \
        "$work/clip.wav" "$presses" "$((BOARD_X + stop_x))" "$((BOARD_Y + stop_y))"
    board_close
    quantum 0
}

(
    first=${#HEADLESS_PIDS[@]}
    # With the starter's keep-alive stream: an idle null sink of PulseAudio's stalls the first
    # stream on it.
    headless_start_pulse "$work/pulse"
    sleep 2
    measure PulseAudio
    stop_since "$first"
)
(
    headless_start_pipewire "$work/pipewire"
    measure PipeWire
    headless_stop_pipewire "$work/pipewire"
)
