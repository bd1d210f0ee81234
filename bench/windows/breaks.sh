#!/usr/bin/env bash
# Breaks in a 12 s tone through the WASAPI output under Wine, with as many busy loops as cores:
# tests/audiolib/wasapi_tone.exe of the Windows build, and beside it in the same run that of a
# baseline build (BASELINE=<Windows build folder>, e.g. one of main), on a null sink of a private
# PulseAudio daemon. Breaks are counted by bench/breaks/count_breaks.py. Wine's figures: its
# PulseAudio driver adds a stream of its own after WASAPI's queue.
#
#   breaks.sh [WINDOWS-BUILD-DIR]      (default build/windows, else build/windows-noqt)
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
windows=${1:-}
if [[ -z $windows ]]; then
    for windows in "$tree/build/windows" "$tree/build/windows-noqt"; do
        [[ -f $windows/tests/audiolib/wasapi_tone.exe ]] && break
    done
fi
if [[ ! -f $windows/tests/audiolib/wasapi_tone.exe || ! -x $windows/wine-run ]]; then
    echo "skipped: no Windows build with wasapi_tone.exe (make windows or make windows-test)"
    exit 0
fi
seconds=${SECONDS_OF_TONE:-12}
source "$tree/scripts/headless.sh"
source "$tree/bench/common/bench.sh"

bench_wine_begin wine-breaks "$windows"

play() { # <name> <wasapi_tone.exe>
    bench_record "$work/$1.raw"
    "$work/wine-run" "$2" "Speakers A" $((seconds * 1000)) >"$work/$1.txt" 2>&1 || true
    bench_record_stop
    printf '%-10s %s; %s\n' "$1" "$(python3 "$tree/bench/breaks/count_breaks.py" "$work/$1.raw")" \
        "$(tr -d '\r' <"$work/$1.txt" | grep -E '^(opened|queue)' | tr '\n' ' ')"
}

bench_load_start "$(nproc)"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $(nproc) busy loops"
play new "$windows/tests/audiolib/wasapi_tone.exe"
if [[ -n ${BASELINE:-} && -f $BASELINE/tests/audiolib/wasapi_tone.exe ]]; then
    play baseline "$BASELINE/tests/audiolib/wasapi_tone.exe"
fi
