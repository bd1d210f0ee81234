#!/usr/bin/env bash
# What the board open and silent costs the whole system, on PulseAudio's daemon and on PipeWire in
# the same run: the CPU time of the board's process and of the sound server's processes (the
# daemon; pipewire, WirePlumber, pipewire-pulse and their session bus) over IDLE_SECONDS (default
# 60) each with no board, with the board shown and with it hidden (F6), as a share of one core. On
# PipeWire also with the board made to use its PulseAudio output through pipewire-pulse, as it did
# before it had one of its own. Each sink has only the board on it.
set -euo pipefail
build=$(realpath "${1:?usage: idle.sh BUILD-DIR}")
span=${IDLE_SECONDS:-60}
settle=${SETTLE_SECONDS:-10}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
work=$(mktemp -d -t soundboard-pw-idle.XXXXXX)
board=""
trap '[[ -n $board ]] && kill "$board" 2>/dev/null; headless_stop_pipewire "$work/pipewire"; headless_stop_all; rm -rf "$work"' EXIT
unset SOUNDBOARD_AUDIO_BACKEND
headless_start_x
headless_start_tray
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
hz=$(getconf CLK_TCK)
title=$("$SOUND_CHECK_PROGRAM" where title)

ticks() {
    local pid total=0
    for pid in "$@"; do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
share() {
    awk -v t="$1" -v hz="$hz" -v s="$span" 'BEGIN { printf "%5.2f %%", 100 * t / hz / s }'
}
# Prints "board B, server S" over the span for the board's PID (or none) and the server's PIDs.
measure() {
    local who=$1
    shift
    local b0 s0 b1 s1
    b0=$([[ -n $who ]] && ticks "$who" || echo 0)
    s0=$(ticks "$@")
    sleep "$span"
    b1=$([[ -n $who ]] && ticks "$who" || echo 0)
    s1=$(ticks "$@")
    echo "board $(share $((b1 - b0))), server $(share $((s1 - s0))), together $(share $((b1 - b0 + s1 - s0)))"
}
start_board() {
    (cd "$work/app" && SOUNDBOARD_AUDIO_BACKEND=${1:-} exec ./soundboard) >>"$work/app/board.log" 2>&1 &
    board=$!
    headless_wait_window "$title" 20 >/dev/null ||
        { echo "no board window: $(cat "$work/app/board.log")" >&2; return 1; }
    sleep "$settle"
}
stop_board() {
    kill "$board" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
    board=""
}
hide_board() {
    xdotool keydown F6
    sleep 0.05
    xdotool keyup F6
    sleep 1
}
run_server() {
    local name=$1 backend=$2
    shift 2
    echo "$name, no board:           $(measure "" "$@")"
    start_board "$backend"
    echo "$name, board shown:        $(measure "$board" "$@")"
    hide_board
    echo "$name, board hidden:       $(measure "$board" "$@")"
    stop_board
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg); ${span} s each, share of one core"
(
    first=${#HEADLESS_PIDS[@]}
    headless_start_pulse "$work/pulse"
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; i--)); do
        [[ $(cat "/proc/${HEADLESS_PIDS[i]}/comm" 2>/dev/null) == pacat ]] &&
            kill "${HEADLESS_PIDS[i]}"
    done
    sleep 2
    run_server PulseAudio "" "$(cat "$PULSE_RUNTIME_PATH/pid")"
    stop_since "$first"
)
(
    headless_start_pipewire "$work/pipewire"
    sleep 2
    mapfile -t servers <"$work/pipewire/pids"
    run_server PipeWire "" "${servers[@]}"
    start_board pulse
    echo "PipeWire, board through pipewire-pulse, shown: $(measure "$board" "${servers[@]}")"
    stop_board
    headless_stop_pipewire "$work/pipewire"
)
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
