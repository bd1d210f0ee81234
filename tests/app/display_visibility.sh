#!/usr/bin/env bash
# F6 pressed anywhere and the tray icon hide and show the real program's window, under a private
# X server with a tray host.
set -euo pipefail
program=$1 sound_check=$2
source "$(dirname "$0")/../../scripts/headless.sh"

board="" other=""
on_exit() {
    [[ -z $board ]] || kill "$board" 2>/dev/null
    [[ -z $other ]] || kill "$other" 2>/dev/null
}
headless_begin visibility "$program"
work=$HEADLESS_WORK
export SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*" >&2; exit 1; }

headless_start_x
headless_start_tray

(cd "$work/app" && exec ./soundboard) &
board=$!
title=$("$sound_check" where title)
window=$(headless_wait_window "$title" 20) || fail "no window titled $title"

state() { xwininfo -id "$window" | awk '/Map State:/ {print $3}'; }
# Waits up to a second for the window to reach a map state, then checks it stays there.
expect() {
    local want=$1 what=$2
    for _ in $(seq 20); do
        [[ $(state) == "$want" ]] && break
        sleep 0.05
    done
    sleep 0.2
    [[ $(state) == "$want" ]] || fail "$what: the window is $(state), not $want"
    echo "ok: $what"
}
press() { # press KEY [HOLD-SECONDS] [MODIFIER]
    local key=$1 hold=${2:-0.05} modifier=${3:-}
    [[ -n $modifier ]] && xdotool keydown "$modifier"
    xdotool keydown "$key"
    sleep "$hold"
    xdotool keyup "$key"
    [[ -n $modifier ]] && xdotool keyup "$modifier"
    sleep 0.1
}

expect IsViewable "shown at start"
press F6
expect IsUnMapped "F6 hides the window"
press F6
expect IsViewable "F6 shows it again"
press F6 2
expect IsUnMapped "F6 held for 2 s toggles once"
press F6
expect IsViewable "and the next press toggles again"
for modifier in ctrl shift alt; do
    press F6 0.05 "$modifier"
    expect IsViewable "$modifier+F6 leaves the window"
done

# Another client has the focus: F6 still reaches the board.
xlogo -geometry 200x200+10+10 &
other=$!
other_window=$(headless_wait_window xlogo 10) || fail "no second client"
xdotool windowfocus "$other_window" 2>/dev/null || true
press F6
expect IsUnMapped "F6 while another client has the focus"
press F6
expect IsViewable "F6 again while another client has the focus"

# The tray icon: the board's small window embedded in the tray host.
icon=""
for id in $(xdotool search --classname soundboard 2>/dev/null); do
    size=$(xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    [[ $id != "$window" && ${size%x*} -le 64 && ${size#*x} -le 64 && $(xwininfo -id "$id" | awk '/Map State:/ {print $3}') == IsViewable ]] && icon=$id
done
[[ -n $icon ]] || fail "no tray icon"
# A button held down on the icon changes nothing; its release over the icon toggles once.
for button in 1 3; do
    xdotool mousemove --window "$icon" 4 4 mousedown "$button"
    sleep 0.3
    expect IsViewable "button $button held down on the tray icon changes nothing"
    xdotool mouseup "$button"
    expect IsUnMapped "its release over the icon hides the window"
    sleep 0.6
    # Dragged off the icon before the release: nothing.
    xdotool mousemove --window "$icon" 4 4 mousedown "$button"
    xdotool mousemove 600 400
    xdotool mouseup "$button"
    expect IsUnMapped "button $button pressed on the icon and released away from it changes nothing"
    xdotool mousemove --window "$icon" 4 4 click "$button"
    expect IsViewable "a click on the tray icon shows it again"
    sleep 0.6
done
xdotool mousemove --window "$icon" 4 4 click 1
expect IsUnMapped "a left click on the tray icon hides the window"
sleep 0.6 # not a double click
xdotool mousemove --window "$icon" 4 4 click 1
expect IsViewable "a left click on the tray icon shows it"
sleep 0.6
xdotool mousemove --window "$icon" 4 4 click 3
expect IsUnMapped "a right click on the tray icon hides it"
sleep 0.6
xdotool mousemove --window "$icon" 4 4 click 3
expect IsViewable "a right click on the tray icon shows it"
sleep 0.6
xdotool mousemove --window "$icon" 4 4 click --repeat 2 --delay 80 1
expect IsUnMapped "a double click is three toggles: a shown window ends hidden"
sleep 0.6
xdotool mousemove --window "$icon" 4 4 click --repeat 2 --delay 80 1
expect IsViewable "and a hidden window ends shown"

# A second start while the board runs, hidden: the running window comes back and the second
# start ends with 0.
press F6
expect IsUnMapped "hidden before a second start"
status=0
(cd "$work/app" && exec timeout 10 ./soundboard) || status=$?
[[ $status == 0 ]] || fail "the second start ended with $status, not 0"
expect IsViewable "a second start shows the running window"
[[ $(xdotool search --onlyvisible --name "^${title}\$" | wc -l) == 1 ]] || fail "two windows"

# From another directory it is another board (its settings are another file): it runs. Told it
# is on a Wayland desktop, it says once on stderr where F6 works.
mkdir -p "$work/other"
cp "$program" "$work/other/soundboard"
(cd "$work/other" && XDG_SESSION_TYPE=wayland exec ./soundboard 2>"$work/other.err") &
other_board=$!
for _ in $(seq 100); do
    [[ $(xdotool search --onlyvisible --name "^${title}\$" | wc -l) == 2 ]] && break
    sleep 0.1
done
[[ $(xdotool search --onlyvisible --name "^${title}\$" | wc -l) == 2 ]] ||
    fail "a board in another directory did not start"
echo "ok: a board in another directory runs beside it"
sleep 0.5
kill "$other_board"
wait "$other_board" 2>/dev/null || true
[[ $(grep -c "Wayland.*F6 works only while an X11 window has the focus" "$work/other.err") == 1 ]] ||
    fail "no single word about F6 on Wayland: $(cat "$work/other.err")"
echo "ok: on Wayland it says where F6 works"
echo PASS
