#!/usr/bin/env bash
# `soundboard --toggle` and `--show` hand their request to the board already running, under a
# private X server, and end with 0; `--toggle` with no board running starts one, shown; starts
# at the same moment are one request.
set -euo pipefail
program=$1 sound_check=$2
source "$(dirname "$0")/../../scripts/headless.sh"

work=$(mktemp -d -t soundboard-toggle.XXXXXX)
board=""
cleanup() {
    [[ -n $board ]] && kill "$board" 2>/dev/null || true
    headless_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/app"
cp "$program" "$work/app/soundboard"
export XDG_RUNTIME_DIR=$work/xdg SDL_AUDIODRIVER=dummy
mkdir -m 700 "$XDG_RUNTIME_DIR"
headless_start_x

title=$("$sound_check" where title)
(cd "$work/app" && exec ./soundboard --toggle) &
board=$!
window=$(headless_wait_window "$title" 20) || fail "--toggle with no board running showed no window"
echo "ok: --toggle with no board running starts one, shown"

state() { xwininfo -id "$window" | awk '/Map State:/ {print $3}'; }
# Waits up to two seconds for the window to reach a map state, then checks it stays there until
# the board takes a next request as one of its own: requests within 0.4 s of each other are one.
expect() {
    local want=$1 what=$2
    for _ in $(seq 40); do
        [[ $(state) == "$want" ]] && break
        sleep 0.05
    done
    sleep 0.5
    [[ $(state) == "$want" ]] || fail "$what: the window is $(state), not $want"
    echo "ok: $what"
}
# Starts the program again with the arguments given; it must hand over and end with 0.
again() {
    local status=0
    (cd "$work/app" && exec timeout 10 ./soundboard "$@") || status=$?
    [[ $status == 0 ]] || fail "soundboard $* ended with $status, not 0"
    kill -0 "$board" 2>/dev/null || fail "the running board ended after soundboard $*"
}

# Each row: the arguments of the later start, and the map state the window then has.
while read -r want args; do
    # shellcheck disable=SC2086 # the arguments are words
    again $args
    expect "$want" "soundboard $args"
done <<'ROWS'
IsUnMapped --toggle
IsViewable --toggle
IsViewable --show
IsUnMapped --toggle
IsViewable --toggle --show --toggle
IsViewable --show
IsUnMapped --toggle
IsViewable --ignored --unknown
IsUnMapped --toggle stray words
IsViewable --show
ROWS

# Hand-overs at once are one request: three toggles flip the window once.
starts=()
for _ in 1 2 3; do
    (cd "$work/app" && exec ./soundboard --toggle) &
    starts+=($!)
done
for start in "${starts[@]}"; do
    wait "$start" || fail "one of three toggles at once did not end with 0"
done
expect IsUnMapped "three toggles at once hide the window once"
again --show
expect IsViewable "soundboard --show after them"
[[ $(xdotool search --onlyvisible --name "^${title}\$" | wc -l) == 1 ]] || fail "two windows"
echo PASS
