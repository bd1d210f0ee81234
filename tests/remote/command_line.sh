#!/usr/bin/env bash
# `soundboard --play N` and `--stop` against a running board (offscreen, SDL's dummy output): each
# ends with 0 at once and is the window's own click, seen in the board's state; bad numbers are
# refused with a message and exit 1, a missing one with exit 2; with no board running each says
# so and ends with 1, and no board is started.
set -euo pipefail
program=$1
source "$(dirname "$0")/../../scripts/headless.sh"

board=""
on_exit() { [[ -z $board ]] || { kill "$board" 2>/dev/null; wait "$board" 2>/dev/null; } || true; }
headless_begin remote-command-line "$program"
work=$HEADLESS_WORK
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy SOUNDBOARD_AUDIO_BACKEND=sdl
sb() { "$work/app/soundboard" "$@"; }
playing() { curl -s "${page}api/state" | sed -n 's/.*"playing":\([0-9]*\).*/\1/p'; }
# Runs the start given, expecting exit CODE and, on stderr, TEXT.
expect() {
    local code=$1 text=$2 got
    shift 2
    got=0
    sb "$@" 2>"$work/said" || got=$?
    [[ $got == "$code" ]] || fail "soundboard $* ended with $got, not $code ($(cat "$work/said"))"
    if [[ -z $text ]]; then
        [[ ! -s $work/said ]] || fail "soundboard $* said '$(cat "$work/said")'"
    else
        grep -q -- "$text" "$work/said" || fail "soundboard $* said '$(cat "$work/said")', not '$text'"
    fi
    echo "ok: soundboard $* ends with $code: $(cat "$work/said")"
}

expect 1 "no board is running to take --play" --play 7
expect 1 "no board is running to take --stop" --stop
pgrep -f "^$work/app/soundboard" >/dev/null && fail "a board was started to play"

(cd "$work/app" && exec ./soundboard) >"$work/board.log" 2>&1 &
board=$!
for _ in $(seq 100); do
    page=$(sb --where remote 2>/dev/null) && break
    sleep 0.1
done
[[ -n ${page:-} ]] || fail "the board serves no page"

expect 0 "" --play 7
[[ $(playing) == 7 ]] || fail "--play 7 did not press 按钮7"
expect 0 "" --play 90
[[ $(playing) == 90 ]] || fail "--play 90 did not press 按钮90"
expect 0 "" --stop
[[ $(playing) == 0 ]] || fail "--stop did not stop"
for bad in 0 91 -1 seven 7.5 " 7" 0091; do
    expect 1 "refused --play: no such button" --play "$bad"
done
[[ $(playing) == 0 ]] || fail "a refused --play pressed a button"
expect 2 "needs a value" --play
echo "ok: --play and --stop against a running board"
