#!/usr/bin/env bash
# Breaks of the output while the machine is busy, on PulseAudio's daemon and on PipeWire in the
# same run: a 12 s 1 kHz tone through the built library (its PulseAudio output on the one, its
# PipeWire output on the other), recorded from a null sink's monitor, under BUSY_LOOPS (default
# 2, 4 and 8) `yes` loops, beside paplay of the same tone on the same server under the same load.
# On PipeWire also beside pw-play, PipeWire's own player, at the library's quantum, or at each of
# QUANTA in turn (e.g. QUANTA="64 128"). PipeWire runs its graph only at powers of two: a cycle
# asked for in between, by a node or by clock.force-quantum, runs at the power of two below it.
# A break is a run of at least 0.5 ms of silence inside the tone (bench/breaks/count_breaks.py).
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
seconds=${TONE_SECONDS:-12}
bench_begin pw-breaks
bench_tone "$work/tone" "$seconds"
breaks() { python3 "$here/../breaks/count_breaks.py" "$1"; }

# One server's figures: SERVER BACKEND.
measure() {
    local server=$1 backend=$2 quantum=${3:-} busy
    for busy in ${BUSY_LOOPS:-2 4 8}; do
        bench_load_start "$busy"
        sleep 1
        bench_record "$work/board.raw"
        SOUNDBOARD_AUDIO_BACKEND=$backend "$build/bench/breaks/breaks_play_tone" \
            "$build/audiolib/bass.dll" "$work/tone.mp3" "$((seconds + 1))"
        bench_record_stop
        bench_record "$work/paplay.raw"
        paplay "$work/tone.wav"
        bench_record_stop
        local native=""
        if [[ $server == PipeWire ]]; then
            bench_record "$work/pw-play.raw"
            pw-play --latency="$quantum" "$work/tone.wav"
            bench_record_stop
            native="; pw-play $(breaks "$work/pw-play.raw")"
        fi
        bench_load_stop
        echo "$server${quantum:+ at $quantum frames}, $busy busy loops (load $(cut -d' ' -f1 /proc/loadavg)):" \
            "library $(breaks "$work/board.raw"); paplay $(breaks "$work/paplay.raw")$native"
    done
}
on_pulse() {
    headless_start_pulse "$work/pulse"
    sleep 2
    measure PulseAudio pulse
}
on_pipewire() {
    headless_start_pipewire "$work/pipewire"
    # The graph at the library's quantum (or QUANTUM) for both players, as when the board is open
    # beside another program, whatever the recording asks.
    local q
    for q in ${QUANTA:-${QUANTUM:-128}}; do
        pw-metadata -n settings 0 clock.force-quantum "$q" >/dev/null
        measure PipeWire pipewire "$q"
    done
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
bench_apart on_pulse
bench_apart on_pipewire
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
