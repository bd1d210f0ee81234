#!/usr/bin/env bash
# Twenty starts of `soundboard --toggle` at once, as a key bound to the command and held down
# makes them, under a real window manager (twm) with a tray host: each burst flips the running
# board's window once, ten bursts in a row, and the window stays in the window manager's hands
# (a plain start shows it again at the end). Run by hand (bash tests/app/display_toggle_burst.sh
# build/release/app/soundboard build/release/tests/e2e_audio/sound_check): on a machine whose
# CPU is overcommitted the twenty launches themselves spread past a burst's end.
set -euo pipefail
program=$1 sound_check=$2
source "$(dirname "$0")/../../scripts/headless.sh"

board=""
on_exit() { [[ -z $board ]] || kill "$board" 2>/dev/null; }
headless_begin burst "$program"
work=$HEADLESS_WORK
export SDL_AUDIODRIVER=dummy
fail() {
    echo "FAIL: $*" >&2
    cat "$work/board.log" >&2
    exit 1
}

headless_start_x
headless_start_wm "$work/twmrc"
headless_start_tray

(cd "$work/app" && exec ./soundboard) >"$work/board.log" 2>&1 &
board=$!
title=$("$sound_check" where title)
window=$(headless_wait_window "$title" 20) || fail "no window titled $title"

map_state() { xwininfo -id "$window" 2>/dev/null | awk '/Map State:/ {print $3}'; }
# Waits up to 5 s for the map state, then checks that it holds past the end of the burst.
expect() {
    local want=$1 what=$2
    for _ in $(seq 100); do
        [[ $(map_state) == "$want" ]] && break
        sleep 0.05
    done
    sleep 0.6
    [[ $(map_state) == "$want" ]] || fail "$what: the window is '$(map_state)', not $want"
    echo "ok: $what"
}
# The starts are launched as a desktop launches a command, each straight from one small launcher
# with nothing between (bash's own forks of subshells are too slow on a loaded machine to make
# twenty starts at once): the board takes the moment each process was launched for its own.
burst() {
    local status=0
    (cd "$work/app" && seq 20 | nice -n -10 xargs -P 20 -n 1 ./soundboard --toggle) 2>>"$work/starts.log" ||
        status=$?
    ((status == 0)) || fail "a start of the burst did not end with 0 (xargs says $status)"
    kill -0 "$board" 2>/dev/null || fail "the board ended"
}

expect IsViewable "shown at start"
want=IsUnMapped
for round in $(seq 10); do
    burst
    expect "$want" "burst $round of 20 toggles leaves the window $want"
    [[ $want == IsUnMapped ]] && want=IsViewable || want=IsUnMapped
done
(cd "$work/app" && exec timeout 20 ./soundboard) || fail "a plain start did not end with 0"
expect IsViewable "a plain start shows the window"
[[ $(xdotool search --onlyvisible --name "^${title}\$" | wc -l) == 1 ]] || fail "not one window"
[[ ! -s $work/starts.log ]] || fail "the starts said: $(cat "$work/starts.log")"
echo PASS
