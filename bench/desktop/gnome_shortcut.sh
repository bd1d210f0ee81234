#!/usr/bin/env bash
# F6 through GNOME 48's own global-shortcut service, not a stub: gnome-shell 48 (mutter's headless
# mode, one virtual monitor, software drawing), xdg-desktop-portal 1.20, xdg-desktop-portal-gnome 48
# and the settings program's shortcut provider, on a private session bus, with the board as a
# Wayland client of the shell. Debian 12 has no GNOME that offers the interface, so all of it
# runs in a Debian 13 chroot kept in /var/cache/soundboard-gnome48 (made with debootstrap on first
# use, about 600 packages, bench/desktop/packages-gnome48.txt); the board is this tree's build,
# run on the chroot's libraries. The host gets only debootstrap. Run as root.
#
# What it does, as a user would meet it: starts the board with its desktop entry installed;
# GNOME asks in a dialog whether to add the shortcut, which the script answers with the dialog's
# own key (Alt+A, "Add") typed through mutter's remote-desktop keyboard; then presses F6 through
# that keyboard, each a second apart, and reports per press whether the window flipped once.
# A second start of the board must then bind without asking again (the answer is remembered).
#   bench/desktop/gnome_shortcut.sh [build-dir] [presses]    default build/release, 6 presses
#   KEEP=<dir> keeps the logs (the buses, the shell, the board, the monitor) in <dir>
#   RESTART_PORTAL=1 also stops the portal service under the running board and starts it again
#   (=with-backend: GNOME's backend of it as well)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../.." && pwd)
build=$tree/build/release
if [[ -d ${1:-} ]]; then
    build=$(realpath "$1")
    shift
fi
presses=${1:-6}
cache=${SOUNDBOARD_GNOME48_CACHE:-/var/cache/soundboard-gnome48}
root=$cache/root
program=$build/app/soundboard
sound_check=$(find "$build" -name sound_check -type f -perm -u+x | head -n1)
[[ -x $program && -n $sound_check ]] || { echo "build the board first (make build)"; exit 1; }
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap, chroot, mounts)"; exit 1; }

mounted=()
pids=()
work=""
cleanup() {
    set +e
    # The board first, then the clients, the shell, and the buses with what they started.
    for pid in "${pids[@]}"; do
        descendants "$pid"
        echo "$pid"
    done | tac | while read -r pid; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    done
    if [[ -n $work ]]; then
        [[ -n ${KEEP:-} ]] && cp -r "$work" "$KEEP"
        rm -rf "$work"
    fi
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}"; done
}
trap cleanup EXIT
# Every process started under `pid`, depth first.
descendants() {
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
        echo "$child"
        descendants "$child"
    done
}
mount_in() {
    mount "$@"
    mounted+=("${@: -1}")
}

# The chroot: made once, and brought up to the package list whenever the list changes. One run
# at a time uses it.
"$tree/scripts/ensure-packages.sh" <(echo debootstrap)
mkdir -p "$cache"
exec 9>"$cache/lock"
flock -n 9 || { echo "another run is using $root"; exit 1; }
if [[ ! -x $root/usr/bin/apt-get ]]; then
    nice -n 10 debootstrap --variant=minbase trixie "$root" http://deb.debian.org/debian
fi
mount_in -t proc proc "$root/proc"
mount_in -t sysfs sys "$root/sys"
mount_in --bind /dev "$root/dev"
mount_in --bind /dev/pts "$root/dev/pts"
packages=$here/packages-gnome48.txt
if ! cmp -s "$packages" "$cache/installed.txt"; then
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" # no services start in the chroot
    chmod +x "$root/usr/sbin/policy-rc.d"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    chroot "$root" apt-get update -q
    DEBIAN_FRONTEND=noninteractive nice -n 10 chroot "$root" apt-get install -y -q \
        --no-install-recommends $(grep -v -E '^\s*(#|$)' "$packages")
    cp "$packages" "$cache/installed.txt"
fi

# Everything below runs in the chroot, on a /run of its own (the one the packages left behind
# says systemd runs, which sends the shell to a login manager that is not there).
mount_in -t tmpfs -o mode=755 run "$root/run"
work_in=$(chroot "$root" mktemp -d -t soundboard-gnome.XXXXXX)
work=$root$work_in
mkdir -m 700 "$work/run"
mkdir -p "$work/home/.local/share/applications" "$work/home/.local/share/gnome-shell/extensions" \
    "$work/board" "$root/run/dbus"
in_chroot() {
    chroot "$root" env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 HOME="$work_in/home" \
        XDG_RUNTIME_DIR="$work_in/run" XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland \
        XDG_SESSION_DESKTOP=gnome WAYLAND_DISPLAY=wayland-sb \
        ${bus_address:+DBUS_SESSION_BUS_ADDRESS=$bus_address} "$@"
}
# The board, where its desktop entry says it is: the portal names a program outside a sandbox
# only by an installed entry whose command exists.
cp "$program" "$work/board/soundboard"
sed "s|^Exec=.*|Exec=$work_in/board/soundboard|" "$tree/packaging/org.example.soundboard.desktop" \
    >"$work/home/.local/share/applications/org.example.soundboard.desktop"
cp -r "$here/gnome_probe" "$work/home/.local/share/gnome-shell/extensions/board-probe@example.org"
cp "$here/gnome_keys.js" "$work/keys.js"
title=$("$sound_check" where title)

# A system bus with nothing on it (the shell gives up without one) and the session's bus.
in_chroot dbus-daemon --system --nofork --nopidfile 2>"$work/system-bus.log" &
pids+=($!)
in_chroot dbus-daemon --session --nofork --print-address=1 >"$work/bus.address" 2>"$work/bus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/bus.address ]] && break; sleep 0.05; done
bus_address=$(head -n1 "$work/bus.address")
in_chroot gsettings set org.gnome.shell enabled-extensions "['board-probe@example.org']"

# XWAYLAND=1 runs the board as an X11 client of the shell's Xwayland instead, where its own F6
# poller runs beside the desktop's shortcut.
x11=(--no-x11)
platform=wayland
if [[ -n ${XWAYLAND:-} ]]; then
    x11=()
    platform=xcb
    mkdir -p "$root/tmp/.X11-unix"
    chmod 1777 "$root/tmp/.X11-unix"
fi
in_chroot gnome-shell --headless --wayland "${x11[@]}" --virtual-monitor 1280x800 \
    --wayland-display wayland-sb >"$work/shell.log" 2>&1 &
pids+=($!)
probe() {
    in_chroot gdbus call --session -d org.example.BoardProbe -o /org/example/BoardProbe \
        -m "org.example.BoardProbe.$1" "${@:2}" 2>/dev/null
}
# Waits up to $2 s for `$1` to succeed.
wait_for() {
    local deadline=$((SECONDS + $2))
    until eval "$1"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
wait_for "probe Windows >/dev/null" 60 || { echo "the shell did not come up"; exit 1; }
display=""
if [[ -n ${XWAYLAND:-} ]]; then
    wait_for "grep -q 'Using public X11 display' '$work/shell.log'" 20 || { echo "no Xwayland"; exit 1; }
    display="DISPLAY=$(grep -o 'Using public X11 display [^,]*' "$work/shell.log" | awk '{print $5}')"
    display+=" XAUTHORITY=$(ls "$work"/run/.mutter-Xwaylandauth.* | sed "s|^$root||" | head -n1)"
    echo "the board runs under Xwayland ($display)"
fi

# The portal's answers, presses and the provider's question, as the bus carries them.
in_chroot dbus-monitor --session "interface='org.freedesktop.portal.Request',member='Response'" \
    "interface='org.freedesktop.portal.GlobalShortcuts'" \
    "interface='org.freedesktop.impl.portal.GlobalShortcuts',member='Activated'" \
    "interface='org.gnome.Settings.GlobalShortcutsProvider'" >"$work/monitor.log" 2>&1 &
pids+=($!)
# The keyboard: one client for the whole run, fed through a pipe held open by a sleeper.
mkfifo "$work/keys.in"
in_chroot gjs "$work_in/keys.js" <"$work/keys.in" >"$work/keys.out" 2>"$work/keys.err" &
pids+=($!)
sleep infinity >"$work/keys.in" &
pids+=($!)
wait_for "grep -qs ready '$work/keys.out'" 20 || { echo "no remote-desktop keyboard"; exit 1; }
typed=0
key() { # key down|up KEYSYM
    echo "$1 $2" >"$work/keys.in"
    typed=$((typed + 1))
    wait_for "(( \$(grep -c -E '^(ok|error)' '$work/keys.out') >= typed ))" 5 ||
        echo "the keyboard did not answer"
}
tap() { # tap KEYSYM [MODIFIER]
    if [[ -n ${2:-} ]]; then key down "$2"; fi
    key down "$1"
    sleep 0.05
    key up "$1"
    if [[ -n ${2:-} ]]; then key up "$2"; fi
}
readonly kF6=ffc3 kAltL=ffe9 kA=61 kEscape=ff1b
# The session opens in the overview, as a user's does; Escape leaves it for the desktop.
wait_for "probe OverviewShown | grep -q true" 10 || true
tap $kEscape
wait_for "probe OverviewShown | grep -q false" 10 || { echo "the overview stays"; exit 1; }

shown() { probe Windows | grep -qF "('$title',"; }
count() { grep -c "$1" "$work/monitor.log" || true; }
# Presses and releases the portal sent the board (not those the desktop's backend sent the portal).
activated() { count "interface=org.freedesktop.portal.GlobalShortcuts; member=Activated"; }
released() { count "interface=org.freedesktop.portal.GlobalShortcuts; member=Deactivated"; }
# Presses the desktop's backend sent the portal, in whatever session.
backend_activated() { count "interface=org.freedesktop.impl.portal.GlobalShortcuts; member=Activated"; }
board_pid=""
start_board() { # start_board LOG
    in_chroot sh -c "cd '$work_in/board' && QT_QPA_PLATFORM=$platform $display SDL_AUDIODRIVER=dummy \
        exec ./soundboard" 2>"$work/$1" &
    board_pid=$!
    pids+=("$board_pid")
    wait_for shown 30 || { echo "no window"; exit 1; }
}
stop_board() {
    # The background job is a subshell running the chroot; the board is its child.
    kill $(descendants "$board_pid") "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
    wait_for "! shown" 10 || echo "the board's window stays after it was stopped"
}
# Bound: the portal's answer lists the board's shortcut with the key the desktop gave it.
bound() { grep -q "trigger_description" "$work/monitor.log"; }
asked() { grep -q "member=BindShortcuts" "$work/monitor.log"; }
dialog() { probe Windows | grep -qF "'Add Keyboard Shortcuts'"; }
focus_dialog() { # as a click on it would, again until it has the focus (it may not be mapped yet)
    wait_for "probe Focus \"'Add Keyboard Shortcuts'\" >/dev/null &&
        probe Windows | grep -qF \"('Add Keyboard Shortcuts', true\"" 10 ||
        echo "the dialog did not take the focus"
}

started=$(date +%s%N)
start_board board.err
echo "window shown after $(( ($(date +%s%N) - started) / 1000000 )) ms"
wait_for "asked || grep -q 'did not grant\|offers programs no' '$work/board.err'" 20 || true
if wait_for dialog 20; then
    echo "GNOME asks: a dialog \"Add Keyboard Shortcuts\" appeared"
    focus_dialog
    probe Screenshot "'$work_in/dialog.png'" >/dev/null || true # kept with the logs (KEEP)
    tap $kA $kAltL
fi
if wait_for bound 20; then
    echo "bound: yes, $(( ($(date +%s%N) - started) / 1000000 )) ms after the start;" \
        "the desktop says: $(grep -A1 trigger_description "$work/monitor.log" | grep -o '"Press[^"]*"' | head -n1)"
else
    echo "bound: no"
    [[ -s $work/board.err ]] && echo "board said: $(grep soundboard: "$work/board.err")"
    exit 1
fi

# F6 through the shell's keyboard, timed from the key going to the shell to the window coming or
# going in the shell; beside it, in the same run, what a custom shortcut of the desktop running
# `soundboard --toggle` would give (the way the board tells users to bind F6 where no service
# offers shortcuts), timed from the command's start.
now_us() { echo $(($(date +%s%N) / 1000)); }
# The real-time microsecond at which the board's window first came or went after $1.
first_change_after() {
    probe Events | grep -oE "[0-9]+, '(shown|gone)', '[^']*'" | grep -F ", '$title'" |
        awk -v since="$1" -F, '$1 > since { print $1; exit }'
}
# Waits for the window to leave state $1 and stay so; prints its state and the time it took
# from $2 (µs) in ms, or "-" when it did not change.
settle() {
    if [[ $1 == shown ]]; then wait_for "! shown" 3 || true; else wait_for shown 3 || true; fi
    sleep 0.5 # a second toggle would come within this
    local now=hidden at
    shown && now=shown
    at=$(first_change_after "$2")
    if [[ $now != "$1" && -n $at ]]; then
        echo "$now $(awk -v a="$at" -v b="$2" 'BEGIN { printf "%.1f", (a - b) / 1000 }')"
    else
        echo "$now -"
    fi
}
median() { tr ' ' '\n' | grep -v '^-*$' | sort -n | awk '{ v[NR] = $1 } END {
    if (NR) printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; else print "-" }'; }
before=shown
# Presses F6 $presses times; counts in `flips` the presses after which the window had flipped
# once, keeps each one's time in `shortcut_ms`.
press_f6() {
    local i activations now ms down_at
    flips=0
    shortcut_ms=()
    for i in $(seq "$presses"); do
        activations=$(activated)
        tap $kF6
        down_at=$(grep '^ok' "$work/keys.out" | tail -n2 | head -n1 | cut -d' ' -f2)
        wait_for "(( \$(activated) > activations ))" 5 || true
        read -r now ms < <(settle "$before" "$down_at")
        [[ $now != "$before" ]] && flips=$((flips + 1))
        shortcut_ms+=("$ms")
        echo "press $i: $now after $ms ms, the portal reported" \
            "$(($(activated) - activations)) activation(s)"
        before=$now
        sleep 0.5
    done
}
press_f6
echo "presses $presses, window flipped $flips times, the portal reported" \
    "$(activated) activations and $(released) releases"
command_ms=()
command_flips=0
for i in $(seq "$presses"); do
    started_at=$(now_us)
    in_chroot sh -c "cd '$work_in/board' && QT_QPA_PLATFORM=$platform $display \
        exec ./soundboard --toggle" >/dev/null 2>&1 || echo "soundboard --toggle failed"
    read -r now ms < <(settle "$before" "$started_at")
    [[ $now != "$before" ]] && command_flips=$((command_flips + 1))
    command_ms+=("$ms")
    before=$now
    sleep 0.5
done
echo "F6 to the window, median: shortcut $(echo "${shortcut_ms[@]}" | median) ms (${shortcut_ms[*]});" \
    "soundboard --toggle $(echo "${command_ms[@]}" | median) ms (${command_ms[*]}), flipped" \
    "$command_flips of $presses"

# RESTART_PORTAL=1: the portal service ends under the running board (its process stopped, as an
# upgrade or a crash would) and is started again by the bus, as the next program to ask for it
# would start it. The board must bind again on its own, without a second dialog (or with one that
# is answered as the first was), and each press must then flip the window once.
# RESTART_PORTAL=with-backend stops GNOME's backend of the portal (xdg-desktop-portal-gnome) too,
# as logging out and in again would; the portal starts it again when it needs it.
if [[ -n ${RESTART_PORTAL:-} ]]; then
    owner_pid() { # owner_pid BUS-NAME
        in_chroot gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$1" \
            2>/dev/null | sed -nE 's/^\(uint32 ([0-9]+),\)$/\1/p'
    }
    portal_owner_pid() { owner_pid org.freedesktop.portal.Desktop; }
    old_portal=$(portal_owner_pid)
    stopped=("$old_portal")
    if [[ $RESTART_PORTAL == with-backend ]]; then
        stopped+=("$(owner_pid org.freedesktop.impl.portal.desktop.gnome)")
    fi
    # Only the portal's own processes are stopped.
    for pid in "${stopped[@]}"; do
        [[ -n $pid && $(cat /proc/"$pid"/comm 2>/dev/null) == xdg-desktop-po* ]] ||
            { echo "no portal process found on the bus"; exit 1; }
    done
    answers=$(count trigger_description)
    sessions=$(count member=CreateSession)
    activations=$(activated)
    kill "${stopped[@]}"
    for pid in "${stopped[@]}"; do
        wait_for "! kill -0 $pid 2>/dev/null" 10 || echo "the portal's process $pid did not end"
    done
    sleep 0.5 # the board sees the name go and, a moment later, has the bus start the service
    alone=$(( $(count member=CreateSession) - sessions ))
    restarted_at=$(date +%s%N)
    in_chroot gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.StartServiceByName org.freedesktop.portal.Desktop 0 >/dev/null ||
        echo "the bus did not start the portal again"
    new_portal=$(portal_owner_pid)
    redialog=no
    if wait_for "dialog || (( \$(count trigger_description) > answers ))" 20 && dialog; then
        redialog=yes
        focus_dialog
        tap $kA $kAltL
    fi
    rebound=no
    wait_for "(( \$(count trigger_description) > answers ))" 20 && rebound=yes
    echo "portal restarted (processes ${stopped[*]} stopped, $new_portal started by the bus):" \
        "bound again: $rebound, $(( ($(date +%s%N) - restarted_at) / 1000000 )) ms after;" \
        "dialog shown: $redialog; sessions the board asked for before the script started the portal: $alone;" \
        "sessions asked for in all since: $(( $(count member=CreateSession) - sessions ))"
    backend=$(backend_activated)
    press_f6
    echo "after the restart: presses $presses, window flipped $flips times, the portal" \
        "reported $(( $(activated) - activations )) activations; the desktop's backend sent" \
        "the portal $(( $(backend_activated) - backend )), in the sessions" \
        "$(grep -A1 'impl.portal.GlobalShortcuts; member=Activated' "$work/monitor.log" |
            grep -o 'session/[^"]*' | sort -u | tr '\n' ' ')"
    said=$(grep soundboard: "$work/board.err" || true)
    echo "board said: ${said:-nothing}"
fi

# A second start: the desktop remembers the answer, so no dialog and no key.
stop_board
answers=$(count trigger_description)
start_board board2.err
wait_for "(( \$(count trigger_description) > answers ))" 20 && again=yes || again=no
dialogs=no
dialog && dialogs=yes
echo "second start: bound ${again}, dialog shown: ${dialogs}"
if [[ -n ${RESTART_PORTAL:-} ]]; then
    before=shown
    activations=$(activated)
    press_f6
    echo "second start, after the portal's restart: presses $presses, window flipped $flips times," \
        "the portal reported $(( $(activated) - activations )) activations"
fi

# A user who says no: the answer forgotten, a new start's dialog closed with Escape (Cancel).
# The board must say once that the desktop did not grant the shortcut, and F6 then does nothing.
stop_board
in_chroot dconf reset -f /org/gnome/settings-daemon/global-shortcuts/
start_board board3.err
if wait_for dialog 20; then
    echo "GNOME asks again"
    focus_dialog
    tap $kEscape
    wait_for "! dialog" 5 || echo "the dialog stays"
fi
said=no
wait_for "grep -q 'did not grant' '$work/board3.err'" 10 && said=yes
activations=$(activated)
tap $kF6
sleep 1 # nothing is to happen; a toggle would come within this
state=hidden
shown && state=shown
echo "refused: the board said so: $said ($(grep -c 'did not grant' "$work/board3.err") time(s));" \
    "F6 then: window $state, $(( $(activated) - activations )) activation(s)"

# After a refusal, GNOME keeps nothing: the next start asks again.
stop_board
start_board board4.err
again=no
if wait_for dialog 20; then
    again=yes
    focus_dialog
    tap $kEscape
fi
echo "the start after a refusal asks again: $again"
