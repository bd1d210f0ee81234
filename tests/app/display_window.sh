#!/usr/bin/env bash
# The real program under a private X server, started from a directory that holds only the
# executable: its window appears with its exact title and client size (the sound_check helper
# gives both from the program's tables), shows page 1, and closing it the way a window manager
# does ends the process with 0 within 2 s.
set -euo pipefail
program=$1 wm_close=$2 render_pages=$3 sound_check=$4 artifacts=$5
source "$(dirname "$0")/../../scripts/headless.sh"

board=""
on_exit() { [[ -z $board ]] || kill "$board" 2>/dev/null; }
headless_begin display "$program"
work=$HEADLESS_WORK
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$artifacts"
headless_start_x

(cd "$work/app" && exec ./soundboard) &
board=$!
title=$("$sound_check" where title)
read -r client_w client_h _ < <("$sound_check" where window)
window=$(headless_wait_window "$title" 20) || fail "no window titled $title"
xdotool mousemove 0 0
sleep 0.5

geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[[ $width == "$client_w" && $height == "$client_h" ]] ||
    fail "client area is ${width}x${height}, not ${client_w}x$client_h"

shot=$artifacts/window-first-shown.png
import -window "$window" "$shot"
echo "screenshot: $shot"

# Page 1 is shown: the tab control in the screenshot is much nearer to the one rendered on page 1
# than on page 2. Only the tab control is compared: the contact label below it moves on its own.
QT_QPA_PLATFORM=offscreen "$render_pages" "$work/page1.png" "$work/page2.png" 2>/dev/null
read -r tab_x tab_y tab_w tab_h < <("$sound_check" where 选择夹1)
tabs() { convert "$1" -crop "${tab_w}x${tab_h}+${tab_x}+${tab_y}" +repage "$2"; }
tabs "$shot" "$work/shot-tabs.png"
tabs "$work/page1.png" "$work/page1-tabs.png"
tabs "$work/page2.png" "$work/page2-tabs.png"
distance() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -E 's/.*\(([0-9.e-]+)\).*/\1/'; }
to_page1=$(distance "$work/shot-tabs.png" "$work/page1-tabs.png")
to_page2=$(distance "$work/shot-tabs.png" "$work/page2-tabs.png")
echo "distance to page 1: $to_page1, to page 2: $to_page2"
awk -v a="$to_page1" -v b="$to_page2" 'BEGIN { exit !(a * 3 < b) }' || fail "the window does not show page 1"

"$wm_close" "$window"
for _ in $(seq 20); do
    kill -0 "$board" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$board" 2>/dev/null && fail "the program was still running 2 s after the close"
status=0
wait "$board" || status=$?
board=""
[[ $status == 0 ]] || fail "the program ended with $status"
echo "PASS"
