# Sourced by scripts and tests that need a real X display, sound server or tray on a machine that
# has none. Everything started here is remembered by PID and stopped by headless_stop_all.
# shellcheck shell=bash

HEADLESS_PIDS=()
HEADLESS_PULSE_PIDFILES=()
HEADLESS_WORK=""
HEADLESS_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The prologue of a script that runs the board on servers of its own: makes a private work
# directory (soundboard-NAME.XXXXXX under the temporary directory), exported as HEADLESS_WORK,
# with a private runtime directory in it (XDG_RUNTIME_DIR, until a sound server brings its own),
# copies PROGRAM, when given, alone into $HEADLESS_WORK/app as a user's folder would hold it, and
# on exit runs the script's own on_exit (when it defines one), stops everything started here and
# removes the work directory. A script defines on_exit before or after this call, never a trap.
headless_begin() {
    local name=$1 program=${2:-}
    HEADLESS_WORK=$(mktemp -d -t "soundboard-$name.XXXXXX")
    export HEADLESS_WORK XDG_RUNTIME_DIR=$HEADLESS_WORK/xdg
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    if [[ -n $program ]]; then
        mkdir -p "$HEADLESS_WORK/app"
        cp "$program" "$HEADLESS_WORK/app/soundboard"
    fi
    trap headless_finish EXIT
}

# What headless_begin runs on exit. No step may keep the next from running.
headless_finish() {
    if declare -F on_exit >/dev/null; then
        on_exit || true
    fi
    headless_stop_all || true
    [[ -n $HEADLESS_WORK ]] && rm -rf "$HEADLESS_WORK"
    return 0
}

# Starts Xvfb on a free display number and exports DISPLAY. Numbers are picked at random from a
# high range so that servers of concurrent runs on one machine do not meet.
headless_start_x() {
    local attempt n pid
    for attempt in 1 2 3 4 5; do
        n=$((200 + RANDOM % 700))
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 "${HEADLESS_SCREEN:-1280x800x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            if xdpyinfo -display ":$n" >/dev/null 2>&1; then
                HEADLESS_PIDS+=("$pid")
                export DISPLAY=":$n"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    echo "Xvfb did not start" >&2
    return 1
}

# Starts a private PulseAudio daemon whose null sinks are given as name=description pairs
# (default: one sink "a" named "Speakers A"), with a low-latency stream kept on each sink so an
# idle sink does not stall the first sound. Needs a work directory as first argument.
headless_start_pulse() {
    local dir=$1
    shift
    local sinks=("$@")
    [[ ${#sinks[@]} -gt 0 ]] || sinks=("a=Speakers A")
    mkdir -p "$dir/run" "$dir/home"
    chmod 700 "$dir/run"
    export XDG_RUNTIME_DIR=$dir/run PULSE_RUNTIME_PATH=$dir/run/pulse
    # The audio library remembers its device numbers per user: a private server's sinks are
    # remembered in a private state folder, not among the user's own cards.
    export XDG_STATE_HOME=$dir/state
    {
        echo "load-module module-native-protocol-unix auth-anonymous=1"
        for sink in "${sinks[@]}"; do
            echo "load-module module-null-sink sink_name=${sink%%=*} sink_properties='device.description=\"${sink#*=}\"'"
        done
        echo "set-default-sink ${sinks[0]%%=*}"
    } >"$dir/pa.pa"
    # Neither the daemon nor its streams keep the caller's output open: a caller whose output is
    # read to its end (ctest) would wait for them.
    HOME=$dir/home pulseaudio -D -n -F "$dir/pa.pa" --exit-idle-time=-1 --disallow-exit \
        --log-target="file:$dir/pa.log" </dev/null >/dev/null 2>&1 ||
        { echo "PulseAudio did not start (see $dir/pa.log)" >&2; return 1; }
    HEADLESS_PULSE_PIDFILES+=("$PULSE_RUNTIME_PATH/pid")
    local pid
    for _ in $(seq 50); do
        pid=$(cat "$PULSE_RUNTIME_PATH/pid" 2>/dev/null) && [[ -n $pid ]] && break
        sleep 0.1
    done
    [[ -n ${pid:-} ]] && HEADLESS_PIDS+=("$pid")
    for sink in "${sinks[@]}"; do
        pacat -d "${sink%%=*}" --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 &
        HEADLESS_PIDS+=($!)
    done
}

# Starts a tray host and waits until it has claimed the system tray.
headless_start_tray() {
    trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
        --SetDockType true --SetPartialStrut true --transparent false --tint 0x333333 >/dev/null 2>&1 &
    HEADLESS_PIDS+=($!)
    for _ in $(seq 50); do
        xdotool search --classname trayer >/dev/null 2>&1 && { sleep 0.3; return 0; }
        sleep 0.1
    done
}

# Starts the twm window manager with the settings file given (written here when missing: new
# windows placed without asking, the server never grabbed), in the C locale: under a UTF-8 one
# twm finds no font set and exits.
headless_start_wm() {
    local settings=$1
    [[ -f $settings ]] || printf 'RandomPlacement\nUsePPosition "on"\nNoGrabServer\n' >"$settings"
    LC_ALL=C twm -f "$settings" >/dev/null 2>&1 &
    HEADLESS_PIDS+=($!)
    # twm selects substructure redirection on the root window once it manages the screen.
    for _ in $(seq 50); do
        xwininfo -root -children 2>/dev/null | grep -q 'child' && sleep 0.3 && return 0
        sleep 0.1
    done
}

# Waits until a window with exactly this title is mapped and prints its id.
headless_wait_window() {
    local title=$1 timeout=${2:-20} id
    for _ in $(seq $((timeout * 10))); do
        id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Stops everything started above, newest first.
headless_stop_all() {
    local i
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; i--)); do
        kill "${HEADLESS_PIDS[i]}" 2>/dev/null || true
    done
    # A sound server that was slow to write its pid at start is found by its pid file now.
    local pidfile
    for pidfile in "${HEADLESS_PULSE_PIDFILES[@]}"; do
        [[ -f $pidfile ]] && kill "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null || true
    done
    for ((i = ${#HEADLESS_PIDS[@]} - 1; i >= 0; i--)); do
        wait "${HEADLESS_PIDS[i]}" 2>/dev/null || true
    done
    HEADLESS_PIDS=()
    HEADLESS_PULSE_PIDFILES=()
}

# Starts a private PipeWire server in DIR as a desktop runs it: its own session bus, pipewire,
# WirePlumber and pipewire-pulse, with null sinks given as name=description pairs (default: one
# sink "a" named "Speakers A"), the first of them the default. Exports XDG_RUNTIME_DIR (native
# clients find the server there), PULSE_SERVER (PulseAudio's clients and tools) and
# DBUS_SESSION_BUS_ADDRESS. The PIDs are kept in DIR/pids as well, for a stop from another shell
# (headless_stop_pipewire). libpulse is told never to start a PulseAudio daemon into the folder.
# WirePlumber runs with drop-ins of the folder's own (scripts/wireplumber) that leave out
# Bluetooth and cameras: its Bluetooth monitor needs systemd-logind, which a container or a chroot
# lacks, and without it WirePlumber would set up no default sink at all.
headless_start_pipewire() {
    local dir=$1
    shift
    local sinks=("$@")
    [[ ${#sinks[@]} -gt 0 ]] || sinks=("a=Speakers A")
    mkdir -p "$dir/run" "$dir/home/.config/pulse" "$dir/home/.local/state"
    chmod 700 "$dir/run"
    echo "autospawn = no" >"$dir/home/.config/pulse/client.conf"
    cp -r "$HEADLESS_SCRIPTS/wireplumber" "$dir/home/.config/"
    export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config \
        XDG_STATE_HOME=$dir/home/.local/state PULSE_SERVER=unix:$dir/run/pulse/native
    unset PULSE_RUNTIME_PATH PIPEWIRE_REMOTE
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=2 2>"$dir/dbus.pid") ||
        { echo "dbus-daemon did not start" >&2; return 1; }
    export DBUS_SESSION_BUS_ADDRESS=$bus
    local pid
    pid=$(cat "$dir/dbus.pid")
    HEADLESS_PIDS+=("$pid")
    echo "$pid" >>"$dir/pids"
    local program
    for program in pipewire wireplumber pipewire-pulse; do
        "$program" >"$dir/$program.log" 2>&1 &
        HEADLESS_PIDS+=($!)
        echo $! >>"$dir/pids"
        # Its clients find no server until it listens, and WirePlumber gives up at once then: on a
        # busy machine that can take longer than a fixed pause.
        if [[ $program == pipewire ]]; then
            for _ in $(seq 100); do
                [[ -S $dir/run/pipewire-0 ]] && break
                sleep 0.1
            done
        fi
    done
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    local sink
    for sink in "${sinks[@]}"; do
        pactl load-module module-null-sink sink_name="${sink%%=*}" \
            "sink_properties='device.description=\"${sink#*=}\"'" >/dev/null ||
            { echo "no null sink ${sink%%=*}" >&2; return 1; }
    done
    # pipewire-pulse refuses a default ("Not supported") until WirePlumber has made its metadata,
    # on a busy machine a few seconds after the start; WirePlumber then publishes the default
    # shortly after.
    local first=${sinks[0]%%=*}
    for _ in $(seq 100); do
        pactl set-default-sink "$first" 2>/dev/null &&
            [[ $(pactl get-default-sink 2>/dev/null) == "$first" ]] && return 0
        sleep 0.1
    done
    echo "the default sink is not $first after 10 s" >&2
    return 1
}

# Stops what headless_start_pipewire started in DIR, newest first, by the PIDs it kept.
headless_stop_pipewire() {
    local dir=$1 pid
    [[ -f $dir/pids ]] || return 0
    local pids
    mapfile -t pids <"$dir/pids"
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    rm -f "$dir/pids"
}
