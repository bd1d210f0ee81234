#!/usr/bin/env bash
# Breaks of the output while the machine is busy: a 12 s 1 kHz tone through the built library,
# recorded from a null sink's monitor, under two and then four `yes` loops, beside paplay of the
# same tone under the same load. A break is a run of at least 0.5 ms of silence inside the tone.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
seconds=${TONE_SECONDS:-12}
bench_begin breaks
headless_start_pulse "$work/pulse"
sleep 2
bench_tone "$work/tone" "$seconds"

for busy in 2 4; do
    bench_load_start "$busy"
    sleep 1
    bench_record "$work/board.raw"
    "$build/bench/breaks/breaks_play_tone" "$build/audiolib/bass.dll" "$work/tone.mp3" \
        "$((seconds + 1))"
    bench_record_stop
    bench_record "$work/paplay.raw"
    paplay "$work/tone.wav"
    bench_record_stop
    bench_load_stop
    echo "$busy busy loops: library $(python3 "$here/count_breaks.py" "$work/board.raw");" \
        "paplay $(python3 "$here/count_breaks.py" "$work/paplay.raw")"
done
