#!/usr/bin/env bash
# On a Wayland desktop F6 comes through the desktop's global-shortcut service: the real program,
# told it runs on Wayland, under a private X server and a private session bus with a stub
# service. Where the service grants the shortcut, the board binds F6 once and each press of it
# flips the window once; where the desktop offers no global shortcuts, the board says once how
# to bind F6 to its --toggle command, and that command works.
set -euo pipefail
program=$1 sound_check=$2 stub=$3
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"

work=$(mktemp -d -t soundboard-wayland.XXXXXX)
board="" portal="" bus=""
cleanup() {
    [[ -n $board ]] && kill "$board" 2>/dev/null || true
    [[ -n $portal ]] && kill "$portal" 2>/dev/null || true
    [[ -n $bus ]] && kill "$bus" 2>/dev/null || true
    headless_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls `condition` (a command) for up to `seconds`.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 20))); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

export XDG_RUNTIME_DIR=$work/xdg SDL_AUDIODRIVER=dummy XDG_SESSION_TYPE=wayland
mkdir -m 700 "$XDG_RUNTIME_DIR"
headless_start_x
title=$("$sound_check" where title)

dbus-daemon --config-file="$here/../hotkeys/private_bus.conf" --nofork --print-address=1 \
    >"$work/bus.address" 2>/dev/null &
bus=$!
wait_for 10 test -s "$work/bus.address" || fail "no private session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")

# Starts the stub service answering $1 and waits until it owns the portal's name.
start_portal() {
    "$stub" "$1" >"$work/portal.out" 2>&1 &
    portal=$!
    wait_for 10 grep -q ready "$work/portal.out" || fail "the stub portal did not start"
}
stop_portal() {
    kill "$portal"
    wait "$portal" 2>/dev/null || true
    portal=""
}
# Starts the board copied into directory $1 (a board of its own), stderr to $1.err.
start_board() {
    mkdir -p "$work/$1"
    cp "$program" "$work/$1/soundboard"
    (cd "$work/$1" && exec ./soundboard 2>"$work/$1.err") &
    board=$!
    window=$(headless_wait_window "$title" 20) || fail "no window titled $title"
}
stop_board() {
    kill "$board"
    wait "$board" 2>/dev/null || true
    board=""
}
state() { xwininfo -id "$window" | awk '/Map State:/ {print $3}'; }
is_state() { [[ $(state) == "$1" ]]; }
expect() {
    local want=$1 what=$2
    wait_for 2 is_state "$want" || true
    sleep 0.2
    is_state "$want" || fail "$what: the window is $(state), not $want"
    echo "ok: $what"
}
stub_call() {
    dbus-send --print-reply=literal --dest=org.freedesktop.portal.Desktop \
        /org/freedesktop/portal/desktop "org.example.ShortcutPortalStub.$1" "${@:2}"
}
binds() { stub_call Binds | sed 's/^ *//' | grep -v '^$' || true; }
# Asked afresh at every poll (an argument like "$(binds)" would be read once, before the wait).
bound_any() { [[ -n $(binds) ]]; }
press() { stub_call Press string:toggle-window >/dev/null; }

# A desktop whose portal has no global shortcuts (GNOME 43): one word on how to bind F6 to the
# command, and the command it names flips the running board.
start_portal without-interface
start_board plain
advice() { grep -c "offers programs no global shortcuts, so F6 works only while an X11 window has the focus" "$work/plain.err"; }
wait_for 10 advice >/dev/null || fail "no word on how to bind F6: $(cat "$work/plain.err")"
command=$(sed -n 's/.*bind F6 to the command "\(.*\)" in the desktop.s keyboard settings.*/\1/p' "$work/plain.err")
[[ $command == "$work/plain/soundboard --toggle" ]] || fail "the command named is '$command'"
echo "ok: without global shortcuts it says how to bind F6 to $command"
# shellcheck disable=SC2086 # the command is words
$command || fail "$command ended with $?"
expect IsUnMapped "the command it names hides the board"
sleep 0.5
[[ $(advice) == 1 ]] || fail "the advice was given $(advice) times"
stop_board
stop_portal

# A desktop that refuses the shortcut: the same advice, and where this copy has no menu entry the
# desktop could know it by, it says that installing the board gives it one.
entry="$work/data/applications/org.example.soundboard.desktop"
mkdir -p "$work/empty" "${entry%/*}"
printf '[Desktop Entry]\nType=Application\nName=soundboard\nExec=soundboard\n' >"$entry"
start_portal refuse
for copy in unknown known; do
    data="$work/empty"
    [[ $copy == known ]] && data="$work/data"
    XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="$data" start_board "$copy"
    wait_for 10 grep -q "did not grant the board its global shortcut" "$work/$copy.err" ||
        fail "no word on the refused shortcut: $(cat "$work/$copy.err")"
    hinted=no
    grep -q "this copy has no menu entry org.example.soundboard.desktop" "$work/$copy.err" &&
        hinted=yes
    [[ $copy == unknown && $hinted == yes || $copy == known && $hinted == no ]] ||
        fail "a copy $copy to the desktop: the install hint given: $hinted: $(cat "$work/$copy.err")"
    echo "ok: refused, a copy $copy to the desktop: install hint given: $hinted"
    stop_board
done
stop_portal

# A desktop that grants global shortcuts: F6 is bound once, each press flips the window once.
start_portal grant
start_board granted
wait_for 10 bound_any || fail "the board bound no shortcut"
[[ $(binds) == "toggle-window=F6" ]] || fail "the board bound: $(binds)"
echo "ok: the board binds one shortcut, F6 preferred"
expect IsViewable "shown at start"
press
expect IsUnMapped "a press of the shortcut hides the window"
press
expect IsViewable "the next press shows it again"
press
press
press
expect IsUnMapped "three presses are three toggles"
press
expect IsViewable "and one more shows it"
[[ $(binds | wc -l) == 1 ]] || fail "the board bound again: $(binds)"
grep -q "global shortcut" "$work/granted.err" && fail "it complained: $(cat "$work/granted.err")"
echo "ok: bound once, and nothing said"
echo PASS
