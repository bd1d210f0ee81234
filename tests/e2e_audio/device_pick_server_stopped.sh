#!/usr/bin/env bash
# A device picked in 组合框1's drop-down while the sound server does not answer (stopped with
# SIGSTOP, as a hung or swapped-out server behaves): the window goes on answering at once, the
# drop-down closes, F6 hides and shows the window and it is drawn again, all while the server is
# still stopped; once the server runs again, the next click plays on the card picked and on no
# other. How long the pick held the GUI thread is printed beside the same pick with the server
# answering; the bound only catches a freeze, the figures are the benchmark's.
set -euo pipefail
program=$1 SOUND_CHECK_PROGRAM=$2 WINDOW_ANSWER_PROGRAM=$3 artifacts=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../../scripts/board.sh"

server=""
on_exit() {
    [[ -z $server ]] || kill -CONT "$server" 2>/dev/null
    board_stop_all
}
headless_begin e2e-stopped-server "$program"
work=$HEADLESS_WORK
fail() {
    echo "FAIL: $*" >&2
    mkdir -p "$artifacts"
    cp "$work"/*.raw "$work"/*.png "$artifacts"/ 2>/dev/null || true
    exit 1
}

headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency
board_start "$work/app"
board_list_devices "$work/app"
printf 'device list: %s\n' "${BOARD_DEVICES[*]}"
a_device=$(board_device_number "Speakers A") b_device=$(board_device_number "Speakers B")
[[ -n $a_device && -n $b_device ]] || fail "Speakers A and B are not both in the device list"
server=$(cat "$PULSE_RUNTIME_PATH/pid")
server_state() { awk '{print $3}' "/proc/$server/stat"; }

# The window shot as NAME, and its part from the top to the tab control's bottom edge (clear of the
# animated badge and the sliding contact label below) as upper-NAME.png.
upper_shot() {
    local w
    read -r _ tabs_y _ tabs_h < <(board_where 选择夹1)
    read -r w _ < <(board_where window)
    board_combo_shot "$1"
    convert "$work/window-$1.png" -crop "${w}x$((tabs_y + tabs_h))+0+0" +repage "$work/upper-$1.png"
}

answering_ms=$(board_timed_pick "$a_device" "${#BOARD_DEVICES[@]}") || fail "the pick with the server answering"
board_wait_list_closed || fail "the drop-down stayed open after a pick with the server answering"
upper_shot answering

stopped_ms=$(board_timed_pick "$b_device" "${#BOARD_DEVICES[@]}" "$server") ||
    fail "the pick with the server stopped"
echo "pick_gui_ms answering=$answering_ms server_stopped=$stopped_ms"
awk -v t="$stopped_ms" 'BEGIN { exit !(t < 1500) }' ||
    fail "a pick with the server stopped held the window for $stopped_ms ms"
board_wait_list_closed || fail "the drop-down stayed open with the server stopped"
board_press_f6
board_wait_map_state IsUnMapped || fail "F6 did not hide the window with the server stopped"
board_press_f6
board_wait_map_state IsViewable || fail "F6 did not show the window again with the server stopped"
# Drawn again: the window as it was, and the device field showing B.
drawn=""
for _ in $(seq 50); do
    upper_shot shown
    (($(board_differing_pixels "$work/upper-answering.png" "$work/upper-shown.png") < 20)) &&
        { drawn=yes; break; }
    sleep 0.2
done
[[ -n $drawn ]] || fail "the window shown again with the server stopped was not drawn again"
changed=$(board_differing_pixels "$work/combo-answering.png" "$work/combo-shown.png")
((changed > 20)) || fail "the device field does not show the pick"
[[ $(server_state) == T ]] || fail "the server ran again before the checks were done"
echo "ok: with the server stopped the pick returned, F6 hid and showed the window, it was drawn again"

kill -CONT "$server"
server=""
board_heard_on_only b a "after-the-server-ran-again" || fail "the next click after the server ran again"
echo PASS
