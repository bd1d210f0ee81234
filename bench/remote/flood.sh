#!/usr/bin/env bash
# 200 requests a second to the board's page server for 60 s (flood.py: every answer within
# 50 ms, the board's memory flat) while the board plays 按钮1 (17 s) again and again, under as
# many busy loops as cores; the clip's breaks beside the same plays with no requests, in the
# same run (sound_check breaks). FLOOD_SECONDS and FLOOD_RATE change the length and the rate.
set -euo pipefail
build=$(realpath "${1:?usage: flood.sh BUILD-DIR}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../../tests/e2e_audio/board.sh"
source "$here/../common/bench.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
seconds=${FLOOD_SECONDS:-60}
rate=${FLOOD_RATE:-200}

on_exit() { board_stop_all; }
bench_begin remote-flood "$build/app/soundboard"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A"
sleep 2
board_start "$work/app"
page=$("$work/app/soundboard" --where remote)
port=${page##*:}
port=${port%/}
post() { curl -s -o /dev/null -X POST "${page}api/$1"; }

# Plays 按钮1 (17 s) anew every 15 s for SECONDS, each play recorded into NAME-N.raw, and prints
# the breaks of each play.
plays() {
    local name=$1 n=0
    for ((t = 0; t < seconds; t += 15)); do
        # Each play is recorded from silence, so that it is found from its start.
        post stop
        board_record a "$work/$name-$n.raw"
        sleep 0.3
        post play/1
        sleep "$((seconds - t < 15 ? seconds - t : 15))"
        board_stop_recorders
        n=$((n + 1))
    done
    post stop
    for ((i = 0; i < n; i++)); do
        echo "board  play $((i + 1)): $("$SOUND_CHECK_PROGRAM" breaks "$work/$name-$i.raw" 1)"
    done
}

bench_load_start "$(nproc)"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) busy loops"
echo "Without requests, ${seconds} s of 按钮1:"
plays quiet
echo "With $rate requests a second, ${seconds} s of 按钮1 (target: every answer within 50 ms," \
    "no break the quiet plays do not have, memory flat):"
python3 "$here/flood.py" "$port" "$BOARD_PID" "$seconds" "$rate" >"$work/flood.txt" &
flood=$!
plays flooded >"$work/flooded.txt"
status=0
wait "$flood" || status=1
cat "$work/flood.txt" "$work/flooded.txt"
bench_load_stop
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
