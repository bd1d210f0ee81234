# Sourced by the sound benchmarks, after scripts/headless.sh: busy loops, a recording of a sink's
# monitor, the tones they play, and parts of a run on servers of their own that stop what they
# started however they end.
# shellcheck shell=bash

BENCH_LOADS=()
BENCH_RECORDER=""

# The prologue of a benchmark: headless_begin NAME [PROGRAM] (a private work directory, named in
# `work` too, the program copied alone into work/app, the script's on_exit and a stop of all it
# started at exit), with the busy loops stopped at exit as well.
bench_begin() {
    headless_begin "$@"
    work=$HEADLESS_WORK
    trap 'bench_load_stop; headless_finish' EXIT
}

# Starts N busy loops (`yes`), at the niceness LOAD_NICE (default 0: as busy as a user's other
# programs).
bench_load_start() {
    local n=$1
    for _ in $(seq "$n"); do
        nice -n "${LOAD_NICE:-0}" yes >/dev/null &
        BENCH_LOADS+=($!)
    done
}

# Stops the busy loops bench_load_start started.
bench_load_stop() {
    local pid
    for pid in "${BENCH_LOADS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${BENCH_LOADS[@]}"; do wait "$pid" 2>/dev/null || true; done
    BENCH_LOADS=()
}

# Records the monitor of sink a (16-bit stereo at 44,100 Hz, raw) into FILE from 0.3 s before
# what is played next until 0.3 s after it, when bench_record_stop is called.
bench_record() {
    parec -d a.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=10 --raw >"$1" &
    BENCH_RECORDER=$!
    sleep 0.3
}
bench_record_stop() {
    sleep 0.3
    kill -INT "$BENCH_RECORDER"
    wait "$BENCH_RECORDER" 2>/dev/null || true
    BENCH_RECORDER=""
}

# Makes NAME.wav (16-bit stereo at 44,100 Hz) and NAME.mp3 (192 kbit/s) of a 1 kHz tone SECONDS
# long at VOLUME of full scale (default 0.5).
bench_tone() {
    local name=$1 seconds=$2 volume=${3:-0.5}
    sox -n -r 44100 -c 2 -b 16 "$name.wav" synth "$seconds" sine 1000 vol "$volume"
    lame --quiet -b 192 "$name.wav" "$name.mp3"
}

# Stops what headless.sh started after its first N PIDs, newest first, and the PulseAudio daemon
# of PULSE_RUNTIME_PATH (it forks away, so its PID may come late); waits until they have gone.
bench_stop_since() {
    local first=$1 i pid
    local pids=("${HEADLESS_PIDS[@]:first}")
    [[ -n ${PULSE_RUNTIME_PATH:-} && -f $PULSE_RUNTIME_PATH/pid ]] &&
        pids+=("$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null)")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        [[ -n ${pids[i]} ]] && kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        [[ -n $pid ]] || continue
        wait "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    HEADLESS_PIDS=("${HEADLESS_PIDS[@]:0:first}")
}

# Starts PulseAudio's daemon in DIR (headless.sh) with its sink left to the program measured: the
# starter's keep-alive stream goes, and the daemon suspends a sink idle for 5 s, as a desktop's
# does.
bench_start_pulse_alone() {
    headless_start_pulse "$1"
    local i
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; i--)); do
        [[ $(cat "/proc/${HEADLESS_PIDS[i]}/comm" 2>/dev/null) == pacat ]] &&
            kill "${HEADLESS_PIDS[i]}"
    done
    pactl load-module module-suspend-on-idle >/dev/null
}

# Runs COMMAND... in a subshell, so that what it exports (a sound server's runtime folder) stays
# there, and when it ends, however it ends, runs the script's on_exit (when it defines one) and
# stops the recording, busy loops and servers it started; what was started before (the display,
# the tray) stays.
bench_apart() {
    (
        first=${#HEADLESS_PIDS[@]}
        trap 'bench_apart_finish "$first"' EXIT
        "$@"
    )
}
bench_apart_finish() {
    if declare -F on_exit >/dev/null; then
        on_exit || true
    fi
    [[ -z $BENCH_RECORDER ]] || kill "$BENCH_RECORDER" 2>/dev/null || true
    bench_load_stop
    bench_stop_since "$1"
}

# The prologue of a benchmark of the Windows build under Wine: bench_begin NAME, a private
# PulseAudio daemon with the sink "a" (PULSE_SERVER names it), a Wine prefix of the run's own
# (copied from the cache's template, one wineserver kept for the run, stopped at exit) and
# $work/wine-run, the Windows build's wrapper pointed at that prefix (it puts the MinGW runtime's
# DLLs on the search path).
#   bench_wine_begin NAME WINDOWS-BUILD-DIR
bench_wine_begin() {
    local tree
    tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    BENCH_WINE_PREFIX_SCRIPT=$tree/scripts/windows/wine-prefix.sh
    on_exit() { "$BENCH_WINE_PREFIX_SCRIPT" stop "$work/prefix" >/dev/null 2>&1 || true; }
    bench_begin "$1"
    headless_start_pulse "$work/pulse" "a=Speakers A"
    export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
    "$BENCH_WINE_PREFIX_SCRIPT" start "$work/prefix" >/dev/null
    sed "s|^export WINEPREFIX=\"[^\"]*\"|export WINEPREFIX=\"$work/prefix\"|" "$2/wine-run" \
        >"$work/wine-run"
    chmod +x "$work/wine-run"
    sleep 2 # the keep-alive stream brings the sink down to low latency
}
