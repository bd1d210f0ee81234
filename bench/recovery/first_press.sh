#!/usr/bin/env bash
# The first press after an outage, as a user meets it: from the moment the chosen card (B) is back
# (its sink added again) or its server answers again (started anew after a stop), how long until
# one press made at that moment is heard on B's monitor, beside paplay started at the same moment
# on a sink that came back with it (Q); nothing heard within 10 s is -1: the press was lost. A
# press is made while the card or the server is away too, which must not be heard then.
# On PulseAudio's daemon (the PulseAudio output) and on PipeWire (the PipeWire output, and the
# PulseAudio output through pipewire-pulse), ROUNDS (default 5) rounds of each, with the library in
# a process of its own (tests/audio_binding/audio_driver) opened on B.
# Usage: first_press.sh BUILD_DIR [pulseaudio|pipewire]... (both when none is named)
set -euo pipefail
build=$(realpath "${1:-build/release}")
shift || true
servers=("$@")
[[ ${#servers[@]} -gt 0 ]] || servers=(pulseaudio pipewire)
rounds=${ROUNDS:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../common/bench.sh"
driver=$build/tests/audio_binding/real/audio_driver
[[ -x $driver ]] || { echo "build $driver first" >&2; exit 1; }
bench_begin first-press
on_exit() {
    exec 3>&- 4<&- 2>/dev/null || true
    [[ -n ${driver_pid:-} ]] && { kill "$driver_pid" 2>/dev/null; wait "$driver_pid" 2>/dev/null; }
    [[ -d $work/pipewire ]] && headless_stop_pipewire "$work/pipewire"
    [[ -f $work/pulseaudio/run/pulse/pid ]] && kill "$(cat "$work/pulseaudio/run/pulse/pid")" 2>/dev/null
    return 0
}
# In a folder of its own, where the driver writes the library it carries.
mkdir "$work/driver"
cp "$driver" "$work/driver/"
tone=$here/../../tests/audiolib/fixtures/tone_1k_44100.mp3
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 12 sine 1000 vol 0.5
sinks=("a=Speakers A" "b=Speakers B" "q=Peer player")

start_driver() {
    mkfifo "$work/in" "$work/out"
    SOUNDBOARD_AUDIO_BACKEND=$1 "$work/driver/audio_driver" <"$work/in" >"$work/out" &
    driver_pid=$!
    exec 3>"$work/in" 4<"$work/out"
}
stop_driver() {
    echo quit >&3
    exec 3>&- 4<&-
    wait "$driver_pid" 2>/dev/null || true
    driver_pid=""
    rm -f "$work/in" "$work/out"
}
ask() { echo "$1" >&3; read -r reply <&4; echo "$reply"; }
# The device number of the card named $1, once the library lists it.
number_of() {
    local line found="" _
    for _ in $(seq 100); do
        echo list >&3
        while read -r line <&4 && [[ $line != end ]]; do
            if [[ $line == *" $1" ]]; then found=${line%% *}; fi
        done
        [[ -n $found ]] && break
        sleep 0.1
    done
    echo "$found"
}
unload() { pactl unload-module "$(pactl list short modules | awk "/sink_name=$1 / {print \$1}")"; }
load_command() {
    local s
    for s in "$@"; do
        printf "pactl load-module module-null-sink sink_name=%s \"sink_properties='device.description=\\\\\"%s\\\\\"'\" >/dev/null; " \
            "${s%%=*}" "${s#*=}"
    done
}
measure() {
    SINK=b PEER_SINK=q PRESS_ONCE=1 python3 "$here/after_restart.py" "$tone" "$work/tone.wav" "$@" ||
        echo "FAIL"
}

for server in "${servers[@]}"; do
    dir=$work/$server
    case $server in
    pulseaudio)
        headless_start_pulse "$dir" "${sinks[@]}"
        export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
        backends=(pulse)
        stop() {
            local pid
            pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
            kill "$pid"
            while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
        }
        start=(env HOME="$dir/home" pulseaudio -D -n -F "$dir/pa.pa" --exit-idle-time=-1
            --disallow-exit --log-target="file:$dir/pa.log")
        ;;
    pipewire)
        headless_start_pipewire "$dir" "${sinks[@]}"
        backends=(pipewire pulse)
        stop() { headless_stop_pipewire "$dir"; }
        start=(bash -c "source '$here/../../scripts/headless.sh'; headless_start_pipewire '$dir' \
$(printf "'%s' " "${sinks[@]}")")
        ;;
    esac
    sleep 2 # the keep-alive streams bring the sinks down to low latency
    for backend in "${backends[@]}"; do
        start_driver "$backend"
        b=$(number_of "Speakers B")
        [[ -n $b ]] || { echo "the library lists no Speakers B on $server" >&2; exit 1; }
        ask "init $b" >/dev/null
        sleep 2
        for round in $(seq "$rounds"); do
            unload b
            unload q
            sleep 0.5
            ask "play $tone" >/dev/null # while the card is away: never heard
            sleep 0.5
            echo "$server $backend card round=$round $(measure bash -c "$(load_command "q=Peer player" "b=Speakers B")")"
            sleep 2
        done
        for round in $(seq "$rounds"); do
            stop
            ask "play $tone" >/dev/null # while the server is away: never heard
            sleep 0.5
            echo "$server $backend server round=$round $(measure "${start[@]}")"
            sleep 2
        done
        stop_driver
    done
    echo "$server load=$(cut -d' ' -f1-3 /proc/loadavg)"
    stop
    [[ $server == pulseaudio ]] && unset PULSE_SERVER
done
