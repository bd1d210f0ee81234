#!/usr/bin/env bash
# Runs the audio library's benchmarks over the test fixtures, two long clips made here (as long as
# the board's largest) and, when SB_BENCH_CLIPS_DIR names a folder of .mp3 files, those too:
# decoding against the mpg123 command, stream creation, the CPU one press costs over the board's
# clips, and on a private PulseAudio null sink the hand-off latency and what 20 presses of
# button_07.mp3 cost the output (notices, rewrites, frames rendered beside real time).
#     bench/audiolib/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/release}" && pwd)
tmp=$(mktemp -d)
trap '"$here/tests/audio_binding/pulse_stop.sh" "$tmp/pulse"; rm -rf "$tmp"' EXIT

python3 "$here/tools/audio_fixtures/make_fixtures.py" --long "$tmp/long" >/dev/null
clips=("$here/tests/audiolib/fixtures" "$tmp/long")
[[ -n ${SB_BENCH_CLIPS_DIR:-} ]] && clips+=("$SB_BENCH_CLIPS_DIR")

"$build/bench/audiolib/bench_decoding" "${clips[@]}"
"$build/bench/audiolib/bench_stream_creation" "${clips[@]}" --benchmark_repetitions=9 \
    --benchmark_report_aggregates_only=true --benchmark_filter="${SB_BENCH_FILTER:-.}" |
    grep -E 'median|Benchmark|----'
"$build/bench/audiolib/bench_press" cpu 5

"$here/tests/audio_binding/pulse_start.sh" "$tmp/pulse"
PULSE_SERVER="unix:$tmp/pulse/run/pulse/native" \
    "$build/bench/audiolib/bench_handoff" "$here/tests/audiolib/fixtures/tone_1k_44100.mp3"
PULSE_SERVER="unix:$tmp/pulse/run/pulse/native" \
    "$build/bench/audiolib/bench_press" output "$here/assets/clips/button_07.mp3" 20
