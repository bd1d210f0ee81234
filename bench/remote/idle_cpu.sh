#!/usr/bin/env bash
# What the page server costs the idle board: its CPU over IDLE_SECONDS (default 60) with no page
# at all (--no-page, the peer), with the server on and no page open, and with one page open in
# headless Chromium (its WebSocket held), each on a fresh start, shown and silent, on a private X
# server and PulseAudio daemon. Target: both within 0.2 % of a core of the peer.
set -euo pipefail
build=$(realpath "${1:?usage: idle_cpu.sh BUILD-DIR}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../../tests/e2e_audio/board.sh"
source "$here/../common/bench.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
WM_CLOSE_PROGRAM=$build/tests/app/wm_close
seconds=${IDLE_SECONDS:-60}
ticks=$(getconf CLK_TCK)
browser=""

command -v chromium >/dev/null || { echo "SKIP: chromium is not installed (packages.txt)"; exit 0; }
on_exit() {
    [[ -z $browser ]] || { kill "$browser" 2>/dev/null; wait "$browser" 2>/dev/null; } || true
    board_stop_all
}
bench_begin remote-idle "$build/app/soundboard"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A"
sleep 2

# The board's user and system ticks so far.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$BOARD_PID/stat"; }
# Starts the board with ARGS, lets it settle, and prints its share of a core over the seconds.
measure() {
    local name=$1 before after
    shift
    (cd "$work/app" && exec ./soundboard "$@") >>"$work/board.log" 2>&1 &
    BOARD_PID=$!
    BOARD_WINDOW=$(headless_wait_window "$(board_where title)" 20)
    if [[ $name == "one page open" ]]; then
        chromium --headless=new --no-sandbox --disable-gpu --user-data-dir="$work/chromium" \
            --remote-debugging-port=0 "$("$work/app/soundboard" --where remote)" \
            >/dev/null 2>&1 &
        browser=$!
    fi
    sleep 5
    before=$(cpu_ticks)
    sleep "$seconds"
    after=$(cpu_ticks)
    awk -v n="$name" -v d=$((after - before)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%-22s %.3f %% of a core\n", n, 100 * d / t / s }'
    [[ -z $browser ]] || { kill "$browser"; wait "$browser" 2>/dev/null || true; browser=""; }
    board_close
}

echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg); ${seconds} s each, board process only"
measure "no page (--no-page)" --no-page
measure "server, no page open"
measure "one page open"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
