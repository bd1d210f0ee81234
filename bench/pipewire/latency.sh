#!/usr/bin/env bash
# Trigger to first sound and click to sound, on PulseAudio's daemon and on PipeWire in the same
# run, each with one null sink (on PipeWire with nothing else on it, so the graph runs at the
# quantum the library asks; PulseAudio's keeps the starter's keep-alive stream, without which its
# idle null sink stalls the first stream). For each server, and for each number of busy loops of
# LOADS (default "0 N", N the machine's cores; stopped by their PIDs):
#   - trigger to first sound through the built library beside a warm 256-frame stream, press for
#     press in turn (pipewire_trigger_probe), PRESSES (default 40) presses 300 ms apart;
#   - click to sound in the real window (按钮22, half a second long) beside paplay and the warm
#     stream (bench/e2e_audio's e2e_click_probe);
# and, with no busy loops, REST_PRESSES (default 20) presses after 7 s of silence each, when the
# library's PipeWire output has rested (the recordings keep the sink itself running).
# On PipeWire every probe records the monitor twice at once, natively (a capture stream on the
# sink, one graph cycle a buffer) and through PulseAudio's API (pipewire-pulse, which sends a
# recording on in fragments of at least 256 frames at 48 kHz), and prints the figures of each and
# how much later the second heard the same presses: what the instrument adds shows beside what
# the players take. On PulseAudio's daemon its own API records. The library is left to pick its
# output itself, as the program does.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
presses=${PRESSES:-40}
rest_presses=${REST_PRESSES:-20}
loads=${LOADS:-0 $(nproc)}
button=${CLICK_BUTTON:-22}
work=$(mktemp -d -t soundboard-pw-latency.XXXXXX)
trap 'bench_load_stop; board_stop_all 2>/dev/null; headless_stop_all; rm -rf "$work"' EXIT
unset SOUNDBOARD_AUDIO_BACKEND
headless_start_x
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 0.5 sine 1000 vol 0.5
lame --quiet -b 192 "$work/tone.wav" "$work/tone.mp3"
"$SOUND_CHECK_PROGRAM" wav "$button" "$work/clip.wav"
mkdir "$work/app"
cp "$build/app/soundboard" "$work/app/"

# On PipeWire the graph's quantum is held where the board alone would put it (QUANTUM, default
# the library's 128), so that no other stream of the run moves it (paplay, the warm stream and the
# recording through pipewire-pulse ask longer cycles, the native recording the board's), or at
# each of QUANTA in turn for the trigger probe. The graph runs only at powers of two:
# a quantum in between runs at the power of two below it.
quantum() {
    [[ $server == PipeWire ]] && pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null
    return 0
}
measure() {
    server=$1
    local q loops
    for loops in $loads; do
        bench_load_start "$loops"
        sleep 1
        echo "== $server, $loops busy loops (load $(cut -d' ' -f1-3 /proc/loadavg))"
        for q in ${QUANTA:-128}; do
            quantum "$q"
            [[ $server == PipeWire ]] && echo "graph quantum $q frames at 48 kHz:"
            "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" \
                "$work/tone.mp3" "$work/tone.wav" a.monitor "$presses" 300
        done
        quantum "${QUANTUM:-128}"
        board_start "$work/app"
        read -r stop_x stop_y < <(board_stop_centre)
        read -r page x y < <(board_button_centre "$button")
        board_show_page "$page"
        xdotool mousemove 0 0
        echo "click to sound, 按钮$button:"
        "$build/bench/e2e_audio/e2e_click_probe" a.monitor "$((BOARD_X + x))" \
            "$((BOARD_Y + y))" "$work/clip.wav" "$presses" "$((BOARD_X + stop_x))" \
            "$((BOARD_Y + stop_y))"
        board_close
        bench_load_stop
    done
    if [[ $rest_presses -gt 0 ]]; then
        echo "== $server, the first press after 7 s of silence, no busy loops" \
            "(load $(cut -d' ' -f1-3 /proc/loadavg))"
        "$build/bench/pipewire/pipewire_trigger_probe" "$build/audiolib/bass.dll" \
            "$work/tone.mp3" "$work/tone.wav" a.monitor "$rest_presses" 7000
    fi
    quantum 0
}

# Only the board: the display stays for the next server.
on_exit() { board_close; }
# With the starter's keep-alive stream: an idle null sink of PulseAudio's stalls the first stream
# on it.
on_pulse() {
    headless_start_pulse "$work/pulse"
    sleep 2
    measure PulseAudio
}
on_pipewire() {
    headless_start_pipewire "$work/pipewire"
    export BENCH_MONITORS="pipewire pulse"
    measure PipeWire
}
bench_apart on_pulse
bench_apart on_pipewire
