#!/usr/bin/env bash
# Sound buttons of the real program, heard: a click on 按钮7 "激烈掌声" sounds on the default
# sink; a click on 按钮4 "群众笑声" a second later cuts the applause off within a few
# milliseconds, the two never sounding together; "停止播放" a second after that silences the
# laughter, which had seconds left to play. The recording of the default sink's monitor is
# compared sample by sample with the clips as our library decodes them: noise-like clips, which
# fit a recording at one place only.
set -euo pipefail
program=$1 SOUND_CHECK_PROGRAM=$2 artifacts=$3
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"
source "$here/../../scripts/board.sh"

on_exit() { board_stop_all; }
headless_begin e2e-buttons "$program"
work=$HEADLESS_WORK
fail() { echo "FAIL: $*" >&2; cp "$work"/*.raw "$artifacts"/ 2>/dev/null || true; exit 1; }

mkdir -p "$artifacts"
headless_start_x
headless_start_pulse "$work/pulse" "a=Speakers A" "b=Speakers B"
sleep 2 # the keep-alive streams bring both sinks down to low latency
board_start "$work/app"

# Where the second button and the stop lie, asked before the clicks: the times taken just before
# them are then those of the clicks themselves, however long a question takes on a busy machine.
read -r _ second_x second_y < <(board_button_centre 4)
read -r stop_x stop_y < <(board_stop_centre)
board_record a "$work/default.raw"
sleep 0.5
board_click_button 7
sleep 1
second=$(date +%s%N)
board_click_at "$second_x" "$second_y"
sleep 1
stop=$(date +%s%N)
board_click_at "$stop_x" "$stop_y"
sleep 1
board_stop_recorders

"$SOUND_CHECK_PROGRAM" switch "$work/default.raw" 7 4 $(((stop - second) / 1000000)) ||
    fail "see the figures above"
echo "PASS"
