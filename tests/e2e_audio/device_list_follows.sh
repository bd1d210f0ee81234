#!/usr/bin/env bash
# 组合框1 follows the sound cards while the board runs, on a real PulseAudio daemon: "Speakers B",
# picked in a first run, is unplugged (its sink unloaded) before the next start, which shows it
# greyed; plugged in again, it is shown as usual within a few seconds, with no pick; a card
# plugged in meanwhile ("Speakers C") is in the drop-down list the next time it opens. The
# selection stays on B throughout and 配置.ini is left as the pick wrote it.
set -euo pipefail
program=$1 SOUND_CHECK_PROGRAM=$2 WM_CLOSE_PROGRAM=$3 artifacts=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/board.sh"

on_exit() { board_stop_all; }
headless_begin e2e-device-list "$program"
work=$HEADLESS_WORK
fail() {
    echo "FAIL: $*" >&2
    cp "$work"/*.png "$artifacts"/ 2>/dev/null || true
    exit 1
}

mkdir -p "$artifacts"
settings=$work/app/配置.ini
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2

# First run: B picked, as a user does; the library remembers A and B under their numbers.
board_start "$work/app"
board_list_devices "$work/app"
b_device=$(board_device_number "Speakers B")
[[ -n $b_device ]] || fail "Speakers B is not in the device list"
count=${#BOARD_DEVICES[@]}
board_open_device_list || fail "the drop-down list did not open"
height_before=$BOARD_LIST_HEIGHT
board_pick_listed_device "$b_device" "$count"
board_wait_list_closed || fail "the drop-down list stayed open"
sleep 0.7
board_combo_shot present
board_close
saved=$(od -An -tx1 "$settings" | tr -s ' \n' ' ')

# B unplugged before the next start: shown greyed, under its name.
b_module=$(pactl list short modules | awk '$2 == "module-null-sink" && $3 == "sink_name=b" { print $1 }')
[[ -n $b_module ]] || fail "no module of sink b"
pactl unload-module "$b_module"
board_start "$work/app"
board_combo_shot absent
greyed=$(board_differing_pixels "$work/combo-present.png" "$work/combo-absent.png")
echo "pixels of the device field that differ with B unplugged: $greyed"
((greyed > 20)) || fail "the device field does not show B greyed"

# B plugged in again: shown as usual without a pick, within a few seconds.
pactl load-module module-null-sink sink_name=b "sink_properties='device.description=\"Speakers B\"'" >/dev/null
back=""
for _ in $(seq 50); do
    sleep 0.2
    board_combo_shot back
    back=$(board_differing_pixels "$work/combo-present.png" "$work/combo-back.png")
    ((back * 4 < greyed)) && break
done
echo "pixels that differ from B present once it is back: $back"
((back * 4 < greyed)) || fail "B is still shown greyed after 10 s"

# C plugged in: the list, opened again, holds one more item.
pactl load-module module-null-sink sink_name=c "sink_properties='device.description=\"Speakers C\"'" >/dev/null
grown=""
for _ in $(seq 10); do
    sleep 0.5
    board_open_device_list || fail "the drop-down list did not open"
    grown=$BOARD_LIST_HEIGHT
    xdotool key Escape
    board_wait_list_closed || fail "the drop-down list stayed open"
    ((grown > height_before)) && break
done
echo "drop-down list height: $height_before px with $count devices, $grown px with C plugged in"
((grown > height_before)) || fail "Speakers C did not join the list"
import -window root "$work/dropdown-grown.png" 2>/dev/null || true

board_combo_shot after
after=$(board_differing_pixels "$work/combo-present.png" "$work/combo-after.png")
((after * 4 < greyed)) || fail "the device field no longer shows B"
board_close
written=$(od -An -tx1 "$settings" | tr -s ' \n' ' ')
[[ $written == "$saved" ]] || fail "配置.ini changed from '$saved' to '$written'"
cp "$work"/combo-*.png "$artifacts"/
echo "PASS"
