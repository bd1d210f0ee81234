#!/usr/bin/env bash
# The output's recovery, as the user meets it, with the library in a process of its own
# (tests/audio_binding/audio_driver):
# - picks: how long a device pick holds the calling (GUI) thread while the sound server does not
#   answer (SIGSTOP), beside the same pick with the server answering, through the driver and in the
#   real window; idle, then again with BUSY_LOOPS (default 8) busy loops;
# - restart: how long after a killed server is started again the library has the card back
#   (listed and enabled); and, as it is heard, how long from the server's new start to the first
#   sound of the next press on the monitor, beside paplay tried again and again from the same
#   moment (after_restart.py).
# Usage: recovery.sh BUILD_DIR [picks|restart]... (both when none is named)
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-$tree/build/release}"
shift || true
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(picks restart)
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
busy_loops=${BUSY_LOOPS:-8}
driver=$build/tests/audio_binding/real/audio_driver
[[ -x $driver ]] || { echo "build $driver first" >&2; exit 1; }
work=$(mktemp -d)
# No step may keep the next from running (the driver's wait, for one, gives its signal's status).
cleanup() {
    set +e
    [[ -n ${server:-} ]] && kill -CONT "$server" 2>/dev/null
    bench_load_stop
    exec 3>&- 4<&- 2>/dev/null || true
    [[ -n ${driver_pid:-} ]] && { kill "$driver_pid" 2>/dev/null; wait "$driver_pid" 2>/dev/null; }
    board_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
# In a folder of its own, where the driver writes the library it carries (one left beside the
# build's copy by an earlier build would be kept and measured instead).
mkdir "$work/driver"
cp "$driver" "$work/driver/"
driver=$work/driver/audio_driver
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
sleep 2
mkfifo "$work/in" "$work/out"
"$driver" <"$work/in" >"$work/out" &
driver_pid=$!
exec 3>"$work/in" 4<"$work/out"
ask() { echo "$1" >&3; read -r reply <&4; echo "$reply"; }
list() { echo list >&3; while read -r line <&4 && [[ $line != end ]]; do echo "$line"; done; }
devices=$(list)
a=$(awk '/ Speakers A$/ {print $1}' <<<"$devices")
b=$(awk '/ Speakers B$/ {print $1}' <<<"$devices")
ask "init $a" >/dev/null
server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
summary() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {printf "median=%s max=%s", v[int((NR+1)/2)], v[NR]}'; }

# Through the driver: ten picks with the server answering; then five times the server stopped and
# two picks made, the first after the stop and a second while it still does not answer, and the
# server let go again (the library finds it again before the next round).
driver_picks() {
    local answering=() first=() second=() i
    for i in $(seq 10); do
        answering+=("$(ask "pick $((i % 2 ? b : a))" | awk '{print $3}')")
    done
    for i in $(seq 5); do
        kill -STOP "$server"
        first+=("$(ask "pick $((i % 2 ? b : a))" | awk '{print $3}')")
        second+=("$(ask "pick $((i % 2 ? a : b))" | awk '{print $3}')")
        kill -CONT "$server"
        sleep 1
    done
    echo "$1 driver_pick_answering_us $(summary "${answering[@]}")"
    echo "$1 driver_pick_first_after_stop_us $(summary "${first[@]}")"
    echo "$1 driver_pick_again_while_stopped_us $(summary "${second[@]}")"
}

# The same picks in the real window under a private X server, as its GUI thread's event loop shows
# them: from the click's release on the list item, the longest a window manager's ping to the
# window then went unanswered (tests/app/window_answer), ten picks each, the server stopped anew
# before each of the second ten.
window_picks() {
    local answering=() stopped=() i
    for i in $(seq 10); do
        answering+=("$(board_timed_pick "$((i % 2 ? b : a))" "${#BOARD_DEVICES[@]}")")
        board_wait_list_closed
    done
    for i in $(seq 10); do
        stopped+=("$(board_timed_pick "$((i % 2 ? b : a))" "${#BOARD_DEVICES[@]}" "$server")")
        board_wait_list_closed
        kill -CONT "$server"
        sleep 1 # the library finds the server again before the next pick
    done
    echo "$1 window_pick_answering_ms $(summary "${answering[@]}")"
    echo "$1 window_pick_server_stopped_ms $(summary "${stopped[@]}")"
}

if wanted picks; then
    export HEADLESS_WORK=$work SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check \
        WINDOW_ANSWER_PROGRAM=$build/tests/app/window_answer WM_CLOSE_PROGRAM=$build/tests/app/wm_close
    headless_start_x
    mkdir -p "$work/app"
    cp "$build/app/soundboard" "$work/app/"
    board_start "$work/app"
    board_list_devices "$work/app"
    for load in 0 "$busy_loops"; do
        bench_load_start "$load"
        driver_picks "busy_loops=$load"
        window_picks "busy_loops=$load"
        echo "busy_loops=$load load=$(cut -d' ' -f1-3 /proc/loadavg)"
        bench_load_stop
    done
    board_close
fi
wanted restart || exit 0

# The server killed and started again: from the server's first answer to the library listing
# the card as enabled again.
ask "init $a" >/dev/null 2>&1 || true
for round in 1 2 3; do
    kill "$server"
    while kill -0 "$server" 2>/dev/null; do sleep 0.05; done
    HOME=$work/pulse/home pulseaudio -D -n -F "$work/pulse/pa.pa" --exit-idle-time=-1 \
        --disallow-exit --log-target="file:$work/pulse/pa.log"
    until pactl info >/dev/null 2>&1; do sleep 0.01; done
    answered=$(date +%s%N)
    until list | awk -v d="$a" '$1 == d && $2 % 2 == 1 { found = 1 } END { exit !found }'; do
        sleep 0.005
    done
    back=$(date +%s%N)
    server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    HEADLESS_PIDS+=("$server")
    echo "round=$round card_back_after_server_answered_ms=$(( (back - answered) / 1000000 ))"
done

# The server killed and started again, each round, with the library open on A and nothing else on
# either sink: from the server's start, the first sound of a press once it is back, beside paplay.
tone=$here/../../tests/audiolib/fixtures/tone_1k_44100.mp3
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 12 sine 1000 vol 0.5
ask "init $a" >/dev/null
for round in 1 2 3 4 5; do
    kill "$server"
    while kill -0 "$server" 2>/dev/null; do sleep 0.05; done
    python3 "$here/after_restart.py" "$tone" "$work/tone.wav" env HOME="$work/pulse/home" \
        pulseaudio -D -n -F "$work/pulse/pa.pa" --exit-idle-time=-1 --disallow-exit \
        --log-target="file:$work/pulse/pa.log" >"$work/round" || true
    server=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    HEADLESS_PIDS+=("$server")
    echo "round=$round $(cat "$work/round")"
done
echo "load=$(cut -d' ' -f1-3 /proc/loadavg)"
