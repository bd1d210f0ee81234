#!/usr/bin/env bash
# An hour on air: the real program under its own X server, sound server and tray, driven as a
# busy host drives it. A random sound button every 100–400 ms, now and then the stop button, the
# volume slider, a page switch or an F6 pair (hide, show); a device pick every few minutes.
# Every minute it prints the program's resident size and open file descriptors; at the end the
# growth of both after the first five minutes, and whether the program survived.
#   bench/soak/soak.sh [BUILD_DIR]      SOAK_MINUTES (default 60) sets the length.
# Not part of `make bench` (it runs for an hour); run it by hand.
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-$tree/build/release}"
minutes=${SOAK_MINUTES:-60}

on_exit() { board_stop_all; }
bench_begin soak "$build/app/soundboard"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B" "c=Speakers C"
headless_start_tray
sleep 2 # the keep-alive streams bring the sinks down to low latency
board_start "$work/app"

# Where each sound button sits, asked once: page, then the centre in the window.
declare -a button_page button_x button_y
for button in $(seq 90); do
    read -r button_page[button] button_x[button] button_y[button] < <(board_button_centre "$button")
done
page=1

alive() { kill -0 "$BOARD_PID" 2>/dev/null; }
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$BOARD_PID/status"; }
descriptors() { find "/proc/$BOARD_PID/fd" -mindepth 1 -maxdepth 1 | wc -l; }

# Mostly a button of the page shown, as a host plays from one page; now and then one elsewhere.
press_random_button() {
    local button=$((1 + RANDOM % 90))
    if ((page <= 3 && RANDOM % 4 != 0)); then
        while ((button_page[button] != page)); do button=$((1 + RANDOM % 90)); done
    fi
    if ((button_page[button] != page)); then
        page=${button_page[button]}
        board_show_page "$page"
    fi
    board_click_at "${button_x[button]}" "${button_y[button]}"
}

# A click somewhere along 滑块条1's groove, clear of its ends.
move_slider() {
    local x y w h
    read -r x y w h < <(board_where 滑块条1)
    board_click_at $((x + 8 + RANDOM % (w - 16))) $((y + h / 2))
}

# F6 held as a hand holds it, twice: hidden, then shown again.
f6_pair() {
    local i
    for i in 1 2; do
        xdotool keydown F6
        sleep 0.05
        xdotool keyup F6
        sleep 0.3
    done
}

# Opens the device drop-down with its arrow and moves to a neighbouring item with the keys.
pick_device() {
    board_open_device_list || return 0
    if ((RANDOM % 2)); then xdotool key Down; else xdotool key Up; fi
    xdotool key Return
}

printf -v start "%(%s)T" -1
SECONDS=0
next_report=$start
next_pick=$((start + 120 + RANDOM % 120))
declare -a resident_at fds_at
presses=0 minute=0
printf '%-6s %-12s %-6s %-8s\n' minute resident_kB fds presses
while ((SECONDS < minutes * 60)); do
    alive || break
    printf -v now "%(%s)T" -1
    if ((now >= next_report)); then
        resident_at[minute]=$(resident_kb)
        fds_at[minute]=$(descriptors)
        printf '%-6s %-12s %-6s %-8s\n' "$minute" "${resident_at[minute]}" "${fds_at[minute]}" "$presses"
        minute=$((minute + 1))
        next_report=$((start + minute * 60))
    fi
    if ((now >= next_pick)); then
        pick_device
        next_pick=$((now + 120 + RANDOM % 120))
    fi
    roll=$((RANDOM % 100))
    if ((roll < 80)); then
        press_random_button
        presses=$((presses + 1))
    elif ((roll < 88)); then
        board_click_stop
    elif ((roll < 94)); then
        move_slider
    elif ((roll < 98)); then
        page=$((1 + RANDOM % 5))
        board_show_page "$page"
    else
        f6_pair
    fi
    sleep "0.$((100 + RANDOM % 300))"
done

if ! alive; then
    wait "$BOARD_PID" 2>/dev/null && status=0 || status=$?
    BOARD_PID=""
    echo "soak: the program ended during minute $minute with status $status after $presses presses"
    exit 1
fi
settled=$((minute > 5 ? 5 : 0))
last=$((minute - 1))
growth=$((resident_at[last] - resident_at[settled]))
fd_growth=$((fds_at[last] - fds_at[settled]))
echo "soak: $minutes min, $presses presses; resident size from minute $settled to $last: " \
    "${resident_at[settled]} -> ${resident_at[last]} kB (+$growth kB), descriptors ${fds_at[settled]} -> ${fds_at[last]} (+$fd_growth)"
board_close
((growth <= 5 * 1024 && fd_growth <= 0))
