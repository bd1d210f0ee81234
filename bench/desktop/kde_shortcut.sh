#!/usr/bin/env bash
# F6 through a real desktop's global-shortcut service, not a stub: xdg-desktop-portal with KDE
# Plasma's backend and its key daemon (kglobalaccel, which grabs keys on the X server), on a
# private X server and session bus, the board told it runs on Wayland. Presses F6 through XTest,
# each a second apart, and reports how the window's state followed. Installs the desktop's
# packages it needs (about 100 Debian packages) on first use.
#   bench/desktop/kde_shortcut.sh [presses]    default 6; the board from build/release
#   KEEP=<dir> keeps the logs (the bus, the board, the monitor) in <dir>
#   RESTART_PORTAL=1 then stops the portal's process under the running board and presses again
#   (=with-backend: KDE's backend of it as well). The board's own X11 poller sees F6 here too,
#   so the window flips whatever the portal does: the activations say whether the portal did.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
presses=${1:-6}
"$tree/scripts/ensure-packages.sh" "$here/packages-kde.txt"
source "$tree/scripts/headless.sh"
program=$tree/build/release/app/soundboard
sound_check=$tree/build/release/tests/audiolib/sound_check
[[ -x $sound_check ]] || sound_check=$(find "$tree/build/release" -name sound_check -type f -perm -u+x | head -n1)

work=$(mktemp -d -t soundboard-kde.XXXXXX)
bus="" board="" monitor=""
cleanup() {
    [[ -n $board ]] && kill "$board" 2>/dev/null || true
    [[ -n $monitor ]] && kill "$monitor" 2>/dev/null || true
    # The services the bus started end with it; kill the bus last.
    if [[ -n $bus ]]; then
        for pid in $(pgrep -P "$bus" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
        kill "$bus" 2>/dev/null || true
    fi
    headless_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
[[ -n ${KEEP:-} ]] && trap "cp -r $work \"$KEEP\"; cleanup" EXIT

export XDG_RUNTIME_DIR=$work/xdg HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
export XDG_CURRENT_DESKTOP=KDE SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$HOME"
headless_start_x
dbus-daemon --session --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
bus=$!
for _ in $(seq 100); do [[ -s $work/bus.address ]] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
dbus-update-activation-environment DISPLAY XDG_CURRENT_DESKTOP XDG_RUNTIME_DIR HOME \
    XDG_CONFIG_HOME QT_QPA_PLATFORM

mkdir -p "$work/board"
cp "$program" "$work/board/soundboard"
title=$("$sound_check" where title)
started=$(date +%s%N)
(cd "$work/board" && XDG_SESSION_TYPE=wayland exec ./soundboard 2>"$work/board.err") &
board=$!
window=$(headless_wait_window "$title" 30) || { echo "no window"; exit 1; }
# kglobalaccel has the board's shortcut on F6.
kglobalaccel_lists_f6() {
    grep -q "trigger_description" "$work/monitor.log" 2>/dev/null
}
state() { xwininfo -id "$window" | awk '/Map State:/ {print $3}'; }
# The portal's answers and presses, as the bus carries them.
dbus-monitor --session "interface='org.freedesktop.portal.Request',member='Response'" \
    "interface='org.freedesktop.portal.GlobalShortcuts',member='Activated'" \
    "interface='org.freedesktop.impl.portal.GlobalShortcuts',member='Activated'" \
    >"$work/monitor.log" 2>&1 &
monitor=$!
bound=""
for _ in $(seq 200); do
    if kglobalaccel_lists_f6; then bound=yes; break; fi
    sleep 0.05
done
echo "bound: ${bound:-no} after $(( ($(date +%s%N) - started) / 1000000 )) ms from the start"
sleep 1
before=$(state)
count() { grep -c "$1" "$work/monitor.log" || true; }
# Presses the portal sent the board, and those the desktop's backend sent the portal.
activated() { count "interface=org.freedesktop.portal.GlobalShortcuts; member=Activated"; }
backend_activated() { count "interface=org.freedesktop.impl.portal.GlobalShortcuts; member=Activated"; }
press_f6() { # counts in `flips` the presses after which the window had flipped
    local i now a
    flips=0
    a=$(activated)
    for i in $(seq "$presses"); do
        xdotool keydown F6
        sleep 0.05
        xdotool keyup F6
        sleep 1
        now=$(state)
        [[ $now != "$before" ]] && flips=$((flips + 1))
        echo "press $i: $now, the portal reported $(( $(activated) - a )) activation(s)"
        a=$(activated)
        before=$now
    done
}
press_f6
activations=$(activated)
echo "presses $presses, window flipped $flips times, the portal reported $activations activations"

# RESTART_PORTAL=1: the portal service's process is stopped under the running board, as an upgrade
# or a crash would; nothing else starts it again. The board must have it started, bind again, and
# each press must then flip the window once.
if [[ -n ${RESTART_PORTAL:-} ]]; then
    portal_pid() {
        dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:"${1:-org.freedesktop.portal.Desktop}" \
            2>/dev/null | awk '{print $2}'
    }
    old_portal=$(portal_pid)
    stopped=("$old_portal")
    [[ $RESTART_PORTAL == with-backend ]] && stopped+=("$(portal_pid org.freedesktop.impl.portal.desktop.kde)")
    for pid in "${stopped[@]}"; do
        [[ -n $pid && $(cat /proc/"$pid"/comm) == xdg-desktop-po* ]] ||
            { echo "no portal process found on the bus"; exit 1; }
    done
    answers=$(count trigger_description)
    kill "${stopped[@]}"
    stopped_at=$(date +%s%N)
    rebound=no
    for _ in $(seq 200); do
        if (( $(count trigger_description) > answers )); then rebound=yes; break; fi
        sleep 0.05
    done
    echo "portal restarted (processes ${stopped[*]} stopped, $(portal_pid) running now): bound again:" \
        "$rebound, $(( ($(date +%s%N) - stopped_at) / 1000000 )) ms after it was stopped"
    sleep 1
    before=$(state)
    backend=$(backend_activated)
    press_f6
    echo "after the restart: presses $presses, window flipped $flips times, the portal reported" \
        "$(( $(activated) - activations )) activations; the desktop's backend sent the portal" \
        "$(( $(backend_activated) - backend ))"
fi
grep -q "did not grant\|offers programs no" "$work/board.err" && echo "board said: $(cat "$work/board.err")"
settings=$(grep -c "kfmclient\|systemsettings" "$work/bus.log" || true)
echo "shortcut settings opened: $settings times"
