#!/usr/bin/env bash
# The first press after the library's output has rested, on PulseAudio's daemon: trigger to first
# sound through the built library with its stream corked and the sink idle, and with the sink
# suspended by module-suspend-on-idle (after its default 5 s), beside presses 300 ms apart that
# find it awake, in the same run (idle_rest_probe). The sink has only the library on it, as a
# user's would at rest; the probe's recording of the monitor does not keep the sink awake.
# A null sink resumes at once: a real card's reopening after a suspend is not in these figures.
#
#   rest_latency.sh BUILD-DIR      ROUNDS (default 10): presses of each rested kind
#                                  LOOPS (default 0): busy loops meanwhile
#                                  BASE_BUILD: another build (one whose output never rests),
#                                  whose presses 300 ms apart are measured first, on the same
#                                  server
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}"
rounds=${ROUNDS:-10}
bench_begin rest-latency
[[ -n ${PROBE_STDERR:-} ]] && exec 2>"$PROBE_STDERR"
bench_tone "$work/tone" 0.5
unset SOUNDBOARD_AUDIO_BACKEND

on_pulse() {
    bench_start_pulse_alone "$work/pulse"
    bench_load_start "${LOOPS:-0}"
    if [[ -n ${BASE_BUILD:-} ]]; then
        echo "-- $BASE_BUILD:"
        "$build/bench/idle/idle_rest_probe" "$(realpath "$BASE_BUILD")/audiolib/bass.dll" \
            "$work/tone.mp3" a "$rounds" awake
        echo "-- $build:"
    fi
    "$build/bench/idle/idle_rest_probe" "$build/audiolib/bass.dll" "$work/tone.mp3" a "$rounds"
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; ${LOOPS:-0} busy loops," \
    "$rounds presses of each rested kind"
bench_apart on_pulse
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
