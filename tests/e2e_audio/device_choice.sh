#!/usr/bin/env bash
# The output device, chosen with the mouse and remembered: "Speakers B" picked in 组合框1's
# drop-down list sends the next click's sound to B's sink only, and 配置.ini then holds B's device
# number in exactly the bytes the board writes (GBK, CR LF). Started again from the same
# directory, the board shows B and sends its sound to B without being asked, and start-up leaves
# the file as it was.
set -euo pipefail
program=$1 SOUND_CHECK_PROGRAM=$2 WM_CLOSE_PROGRAM=$3 artifacts=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../../scripts/board.sh"

on_exit() { board_stop_all; }
headless_begin e2e-device "$program"
work=$HEADLESS_WORK
fail() {
    echo "FAIL: $*" >&2
    cp "$work"/*.raw "$work"/*.png "$artifacts"/ 2>/dev/null || true
    exit 1
}

mkdir -p "$artifacts"
settings=$work/app/配置.ini
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency

# First start: no settings file, the default device, "Default" shown.
board_start "$work/app"
[[ ! -e $settings ]] || fail "start-up created the settings file"
board_list_devices "$work/app"
printf 'device list: %s\n' "${BOARD_DEVICES[*]}"
b_device=$(board_device_number "Speakers B")
[[ -n $b_device ]] || fail "Speakers B is not in the device list"
board_combo_shot default

# The pick: open the drop-down with its arrow, then click B's item, at position device − 1.
board_open_device_list || fail "the drop-down list did not open"
import -window root "$work/dropdown.png"
board_pick_listed_device "$b_device" "${#BOARD_DEVICES[@]}"
sleep 0.7
board_combo_shot picked

expected=$(printf '[设置]\r\n通道=%s\r\n' "$b_device" | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -s ' \n' ' ')
written=$(od -An -tx1 "$settings" 2>/dev/null | tr -s ' \n' ' ')
echo "settings file: $written"
[[ $written == "$expected" ]] || fail "配置.ini holds '$written', not '$expected'"
changed=$(board_differing_pixels "$work/combo-default.png" "$work/combo-picked.png")
echo "pixels of the device field changed by the pick: $changed"
((changed > 20)) || fail "the device field did not change"

board_heard_on_only b a picked || fail "the pick"
board_close

# Second start from the same directory: B again, without a pick.
board_start "$work/app"
board_combo_shot restarted
again=$(board_differing_pixels "$work/combo-picked.png" "$work/combo-restarted.png")
echo "pixels of the device field that differ from the picked one: $again (the text cursor)"
((again * 4 < changed)) || fail "the device field does not show the saved device"
board_heard_on_only b a restarted || fail "the second start"
board_close
written_again=$(od -An -tx1 "$settings" | tr -s ' \n' ' ')
[[ $written_again == "$expected" ]] || fail "the second run changed 配置.ini to '$written_again'"
cp "$work"/combo-*.png "$work/dropdown.png" "$artifacts"/
echo "PASS"
