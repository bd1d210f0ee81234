#!/usr/bin/env bash
# Breaks of the output while the machine is busy, on PulseAudio's daemon and on PipeWire in the
# same run: a 12 s 1 kHz tone through the built library (its PulseAudio output on the one, its
# PipeWire output on the other), recorded from a null sink's monitor, under BUSY_LOOPS (default
# 2, 4 and 8) `yes` loops, beside paplay of the same tone on the same server under the same load.
# On PipeWire also beside pw-play, PipeWire's own player, at the library's quantum. A break is a
# run of at least 0.5 ms of silence inside the tone (bench/breaks/count_breaks.py).
set -euo pipefail
build=$(realpath "${1:?usage: breaks.sh BUILD-DIR}")
seconds=${TONE_SECONDS:-12}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
work=$(mktemp -d -t soundboard-pw-breaks.XXXXXX)
loads=()
stop_load() {
    for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done
    loads=()
}
trap 'stop_load; headless_stop_pipewire "$work/pipewire"; headless_stop_all; rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$seconds" sine 1000 vol 0.5
lame --quiet -b 192 "$work/tone.wav" "$work/tone.mp3"

record() {
    parec -d a.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=10 --raw >"$1" &
    recorder=$!
    sleep 0.3
}
stop_recording() {
    sleep 0.3
    kill -INT "$recorder"
    wait "$recorder" 2>/dev/null || true
}

# One server's figures: SERVER BACKEND.
measure() {
    local server=$1 backend=$2 busy
    for busy in ${BUSY_LOOPS:-2 4 8}; do
        for _ in $(seq "$busy"); do
            yes >/dev/null &
            loads+=($!)
        done
        sleep 1
        record "$work/board.raw"
        SOUNDBOARD_AUDIO_BACKEND=$backend "$build/bench/breaks/breaks_play_tone" \
            "$build/audiolib/bass.dll" "$work/tone.mp3" "$((seconds + 1))"
        stop_recording
        record "$work/paplay.raw"
        paplay "$work/tone.wav"
        stop_recording
        local native=""
        if [[ $server == PipeWire ]]; then
            record "$work/pw-play.raw"
            pw-play --latency="${QUANTUM:-128}" "$work/tone.wav"
            stop_recording
            native="; pw-play $(python3 "$here/../breaks/count_breaks.py" "$work/pw-play.raw")"
        fi
        stop_load
        echo "$server, $busy busy loops (load $(cut -d' ' -f1 /proc/loadavg)):" \
            "library $(python3 "$here/../breaks/count_breaks.py" "$work/board.raw");" \
            "paplay $(python3 "$here/../breaks/count_breaks.py" "$work/paplay.raw")$native"
    done
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
(
    headless_start_pulse "$work/pulse"
    sleep 2
    measure PulseAudio pulse
    headless_stop_all
)
(
    headless_start_pipewire "$work/pipewire"
    # The graph at the library's quantum (or QUANTUM) for both players, as when the board is open
    # beside another program, whatever the recording asks.
    pw-metadata -n settings 0 clock.force-quantum "${QUANTUM:-128}" >/dev/null
    measure PipeWire pipewire
    headless_stop_pipewire "$work/pipewire"
)
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
