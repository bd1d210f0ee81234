#!/usr/bin/env bash
# The board's page in a real browser (Debian's Chromium, headless, driven through
# chromium-driver) beside the real window, on a private X server and PulseAudio daemon with two
# null sinks: a press on the page sounds on the chosen sink, the volume and the card picked on
# the page reach the window, a click in the window shows on the page, and a foreign web site
# cannot press anything. Screenshots at a dock's size and a phone's go to the artifacts.
set -euo pipefail
program=$1 SOUND_CHECK_PROGRAM=$2 WM_CLOSE_PROGRAM=$3 artifacts=$4
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../e2e_audio/board.sh"
export SOUND_CHECK_PROGRAM WM_CLOSE_PROGRAM

# Debian's Python, which has python3-selenium (a python3 earlier on the PATH may not).
python=/usr/bin/python3
for tool in chromium chromedriver; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (packages.txt)"; exit 77; }
done
"$python" -c 'import selenium' 2>/dev/null ||
    { echo "SKIP: python3-selenium is not installed (packages.txt)"; exit 77; }

on_exit() { board_stop_all; }
headless_begin remote-page "$program"
work=$HEADLESS_WORK
mkdir -p "$artifacts"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency

board_start "$work/app"
page=$("$work/app/soundboard" --where remote) || { echo "FAIL: no page: $page" >&2; exit 1; }
echo "page: $page"
board_list_devices "$work/app"
b_device=$(board_device_number "Speakers B")
[[ -n $b_device ]] || { echo "FAIL: Speakers B is not listed" >&2; exit 1; }
read -r _ x8 y8 < <(board_button_centre 8)

"$python" "$here/page_in_browser.py" --page "$page" --work "$work" --artifacts "$artifacts" \
    --sound-check "$SOUND_CHECK_PROGRAM" --other-device "$b_device" \
    --settings "$work/app/配置.ini" --window-click "$((BOARD_X + x8)) $((BOARD_Y + y8))"
