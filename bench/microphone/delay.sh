#!/usr/bin/env bash
# The delay the board's microphone adds over recording the real microphone directly, beside a
# loopback set up by hand as hosts do, on PulseAudio's daemon and on PipeWire in the same run, with
# no busy loops and with as many and twice as many as cores (LOADS, default "0 N 2N"; stopped by
# their PIDs). The stand-in microphone is a null sink "mic" whose monitor is the default source;
# clicks played into it are timed in its monitor, in "音效板麦克风" and in the hand-made one
# (PulseAudio: module-loopback latency_msec=PEER_LATENCY_MS, default 1, into a null sink of its own,
# recorded from its monitor; PipeWire: pw-loopback into a source of its own).
#
# delay.sh BUILD-DIR
set -euo pipefail
build=$(realpath "${1:?usage: delay.sh BUILD-DIR}")
loads=${LOADS:-0 $(nproc) $((2 * $(nproc)))}
clicks=${CLICKS:-30}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../common/bench.sh"
probe=$build/bench/microphone/microphone_delay_probe
holder=$build/tests/audio_binding/board_microphone_holder
bench_begin microphone
peers=()
on_exit() { stop_peers; }
stop_peers() {
    local pid
    for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${peers[@]}"; do wait "$pid" 2>/dev/null || true; done
    peers=()
}

measure() {
    local server=$1 peer_source=$2
    mkfifo "$work/$server.hold"
    "$holder" <"$work/$server.hold" &
    local board=$!
    exec {hold}>"$work/$server.hold"
    for _ in $(seq 50); do
        pactl list short sources | grep -q soundboard_mic && break
        sleep 0.1
    done
    sleep 2
    for n in $loads; do
        bench_load_start "$n"
        printf '%-10s busy loops %2d: ' "$server" "$n"
        "$probe" mic mic.monitor soundboard_mic "$peer_source" "$clicks"
        bench_load_stop
    done
    exec {hold}>&-
    wait "$board"
}

# PulseAudio's daemon.
headless_start_pulse "$work/pulse" "a=Speakers A" "mic=Stand-in microphone"
pactl set-default-source mic.monitor
pactl load-module module-null-sink sink_name=peer_mix >/dev/null
pactl load-module module-loopback source=mic.monitor sink=peer_mix \
    latency_msec="${PEER_LATENCY_MS:-1}" >/dev/null
pacat -d peer_mix --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 &
peers+=($!)
measure pulse peer_mix.monitor
stop_peers
kill "$(cat "$work/pulse/run/pulse/pid")"
sleep 1

# PipeWire with WirePlumber and pipewire-pulse.
headless_start_pipewire "$work/pipewire" "a=Speakers A" "mic=Stand-in microphone"
pactl set-default-source mic.monitor
pw-loopback --capture-props='target.object=mic stream.capture.sink=true' \
    --playback-props='media.class=Audio/Source node.name=peer_mic' >/dev/null 2>&1 &
peers+=($!)
for _ in $(seq 50); do
    pactl list short sources | grep -q peer_mic && break
    sleep 0.1
done
measure pipewire peer_mic
stop_peers
headless_stop_pipewire "$work/pipewire"
