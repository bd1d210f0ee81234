#!/usr/bin/env bash
# The real program under a real window manager (twm) with a tray host: its outer frame is centred
# on the screen, and a minimised window counts as hidden, so F6 and the tray icon each bring it
# back restored at the first press.
set -euo pipefail
program=$1 sound_check=$2 artifacts=$3
source "$(dirname "$0")/../../scripts/headless.sh"

board=""
on_exit() { [[ -z $board ]] || kill "$board" 2>/dev/null; }
headless_begin wm "$program"
work=$HEADLESS_WORK
export SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$artifacts"
screen_w=1280 screen_h=800
HEADLESS_SCREEN=${screen_w}x${screen_h}x24 headless_start_x
headless_start_wm "$work/twmrc"
headless_start_tray

(cd "$work/app" && exec ./soundboard) &
board=$!
title=$("$sound_check" where title)
window=$(headless_wait_window "$title" 20) || fail "no window titled $title"
sleep 0.5

# The frame is the window manager's window that holds the board's, a child of the root window.
frame=$(xwininfo -id "$window" -tree | awk '/Parent window id:/ {print $4}')
frame_info=$(xwininfo -id "$frame")
border=$(awk '/Border width:/ {print $3}' <<<"$frame_info")
left=$(($(awk '/Absolute upper-left X:/ {print $4}' <<<"$frame_info") - border))
top=$(($(awk '/Absolute upper-left Y:/ {print $4}' <<<"$frame_info") - border))
client_top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ {print $4}')
echo "outer frame at $left,$top (border $border), client area at y $client_top"
# Centred from the outer size that the program centres on the screen. twm puts the outer corner
# of its frame's border up to the border's width before the point it is given.
read -r _ _ outer_w outer_h < <("$sound_check" where window)
centre_x=$(((screen_w - outer_w) / 2)) centre_y=$(((screen_h - outer_h) / 2))
for axis in "$left $centre_x" "$top $centre_y"; do
    set -- $axis
    ((${1} <= ${2} && ${2} - ${1} <= border)) ||
        fail "outer frame at $left,$top, not centred at $centre_x,$centre_y"
done
((client_top > top + border + 10)) || fail "the title bar is not above the client area"
import -window root -crop 500x560+400+120 "$artifacts/window-under-twm.png"
echo "screenshot: $artifacts/window-under-twm.png"
echo "ok: the outer frame is centred"

wm_state() { xprop -id "$window" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}'; }
map_state() { xwininfo -id "$window" | awk '/Map State:/ {print $3}'; }
# Waits up to 2 s for the window's map state and WM_STATE, then checks they hold.
expect() {
    local map=$1 wm=$2 what=$3
    for _ in $(seq 40); do
        [[ $(map_state) == "$map" && $(wm_state) == "$wm" ]] && break
        sleep 0.05
    done
    sleep 0.3
    [[ $(map_state) == "$map" && $(wm_state) == "$wm" ]] ||
        fail "$what: the window is $(map_state) / $(wm_state), not $map / $wm"
    echo "ok: $what"
}
press_f6() {
    xdotool keydown F6
    sleep 0.05
    xdotool keyup F6
}
tray_icon() {
    local id size
    for id in $(xdotool search --classname soundboard 2>/dev/null || true); do
        size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
        [[ $id != "$window" && ${size%x*} -le 64 && ${size#*x} -le 64 &&
            $(xwininfo -id "$id" | awk '/Map State:/ {print $3}') == IsViewable ]] && echo "$id"
    done | head -n 1
}

expect IsViewable Normal "shown at start"
xdotool windowminimize "$window"
expect IsUnMapped Iconic "minimised by the window manager"
press_f6
expect IsViewable Normal "one F6 brings the minimised window back restored"
press_f6
expect IsUnMapped Withdrawn "the next F6 hides it"
press_f6
expect IsViewable Normal "and the next shows it"

icon=""
for _ in $(seq 50); do
    icon=$(tray_icon || true)
    [[ -n $icon ]] && break
    sleep 0.1
done
[[ -n $icon ]] || fail "no tray icon"
xdotool windowminimize "$window"
expect IsUnMapped Iconic "minimised again"
xdotool mousemove --window "$icon" 4 4 click 1
expect IsViewable Normal "one click on the tray icon brings the minimised window back restored"
echo PASS
