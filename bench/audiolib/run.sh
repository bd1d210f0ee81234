#!/usr/bin/env bash
# Runs the audio library's benchmarks over the test fixtures, two long clips made here (as long as
# the board's largest) and, when SB_BENCH_CLIPS_DIR names a folder of .mp3 files, those too:
# decoding against the mpg123 command, stream creation, the CPU one press costs over the board's
# clips, and on a private PulseAudio null sink the hand-off latency and what 20 presses of
# button_07.mp3 cost the output (notices, rewrites, frames rendered beside real time).
#     bench/audiolib/run.sh [BUILD_DIR]
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-$tree/build/release}"
bench_begin audiolib

python3 "$tree/tools/audio_fixtures/make_fixtures.py" --long "$work/long" >/dev/null
clips=("$tree/tests/audiolib/fixtures" "$work/long")
[[ -n ${SB_BENCH_CLIPS_DIR:-} ]] && clips+=("$SB_BENCH_CLIPS_DIR")

"$build/bench/audiolib/bench_decoding" "${clips[@]}"
"$build/bench/audiolib/bench_stream_creation" "${clips[@]}" --benchmark_repetitions=9 \
    --benchmark_report_aggregates_only=true --benchmark_filter="${SB_BENCH_FILTER:-.}" |
    grep -E 'median|Benchmark|----'
"$build/bench/audiolib/bench_press" cpu 5

headless_start_pulse "$work/pulse"
sleep 2 # the keep-alive stream brings the sink down to low latency
"$build/bench/audiolib/bench_handoff" "$tree/tests/audiolib/fixtures/tone_1k_44100.mp3"
"$build/bench/audiolib/bench_press" output "$tree/assets/clips/button_07.mp3" 20
