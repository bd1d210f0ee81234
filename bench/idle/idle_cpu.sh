#!/usr/bin/env bash
# What the board open and silent costs the system, on PulseAudio's daemon and on PipeWire in the
# same run: the CPU time of the board's process and of the sound server's processes (the daemon;
# pipewire, WirePlumber, pipewire-pulse and their session bus) over IDLE_SECONDS (default 60)
# each, with no board (the peer), with the board shown and with it hidden (F6). Prints each
# state's CPU-seconds, what it costs beyond the peer in CPU-seconds a minute and as a ratio to
# the peer, and what the output does at rest: whether the sink (PulseAudio) or the graph
# (PipeWire) sleeps and whether the board's stream has left it. On PipeWire also with the board
# on its PulseAudio output through pipewire-pulse. Each sink has only the board on it, and each
# server lets an idle sink sleep as a desktop's does (PulseAudio's module-suspend-on-idle,
# WirePlumber's own rule), after about 5 s. Under each board figure, its threads: each one's share
# of a core and how often it woke (context switches a second), and the threads that came and went
# in the span together. Last, the floor of the hotkey poll's 10 ms tick in this run: an empty Qt
# timer at that period, and the poller on the real X key state (bench_poller_idle).
#
#   idle_cpu.sh BUILD-DIR      SETTLE_SECONDS (default 15): from the window's showing to a span
#                              SERVERS (default "pulse pipewire"): the servers measured, in turn
#                              BASE_BUILD: another build, whose board is measured too, on the
#                              same servers in the same run, before this one
set -euo pipefail
build=$(realpath "${1:?usage: idle_cpu.sh BUILD-DIR}")
span=${IDLE_SECONDS:-60}
settle=${SETTLE_SECONDS:-15}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/headless.sh"
source "$here/../common/bench.sh"
source "$here/../../tests/e2e_audio/board.sh"
SOUND_CHECK_PROGRAM=$build/tests/e2e_audio/sound_check
WM_CLOSE_PROGRAM=$build/tests/app/wm_close
on_exit() { board_close; }
bench_begin idle "$build/app/soundboard"
unset SOUNDBOARD_AUDIO_BACKEND
headless_start_x
headless_start_tray
hz=$(getconf CLK_TCK)

# The CPU ticks (user and system) of the PIDs given, together.
ticks() {
    local pid total=0
    for pid in "$@"; do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
seconds() { awk -v t="$1" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }'; }

# The CPU ticks of PID and of each of its threads, read at one moment, into FILE: a line
# "process TICKS", then "TID TICKS WAKES NAME" for each thread (wakes: the times it went to sleep,
# its voluntary context switches).
threads_use() {
    awk -v out="$2" '
        FNR == 1 { file = FILENAME; sub(/\/[a-z]+$/, "", file) }
        FILENAME ~ /\/stat$/ {
            name = $0; sub(/^[^(]*\(/, "", name); sub(/\) [^)]*$/, "", name)
            rest = $0; sub(/.*\) /, "", rest); split(rest, f, " ")
            ticks[file] = f[12] + f[13]; names[file] = name
        }
        FILENAME ~ /\/status$/ && $1 == "voluntary_ctxt_switches:" { wakes[file] = $2 }
        END {
            for (file in ticks) {
                if (file !~ /\/task\//) { print "process", ticks[file] > out; continue }
                tid = file; sub(/.*\//, "", tid)
                print tid, ticks[file], wakes[file], names[file] > out
            }
        }' /proc/"$1"/stat /proc/"$1"/task/*/stat /proc/"$1"/task/*/status 2>/dev/null
}
# The board's threads over the span, from the two files of threads_use: one line each for those
# alive at both ends (the main thread first, as "GUI"), then the others together.
print_threads() {
    awk -v pid="$1" -v hz="$hz" -v span="$span" '
        function share(t) { return 100 * t / hz / span }
        NR == FNR { t0[$1] = $2; w0[$1] = $3; next }
        $1 == "process" { total = $2 - t0["process"]; next }
        ($1 in t0) {
            d = $2 - t0[$1]; sum += d
            name = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", name)
            row = sprintf("    %-26s %6.3f %% of a core, %6.1f wakes/s", ($1 == pid ? "GUI" : name),
                share(d), ($3 - w0[$1]) / span)
            if ($1 == pid) first = row; else rows = rows row "\n"
        }
        END {
            printf "%s\n%s", first, rows
            printf "    %-26s %6.3f %% of a core\n", "threads that came and went", share(total - sum)
        }' "$2" "$3"
}

# Measures the board (PID or "") and the server's PIDs over the span; sets board_ticks and
# server_ticks, and prints the board's threads.
measure() {
    local who=$1
    shift
    local b0=0 b1=0 s0 s1
    [[ -z $who ]] || { threads_use "$who" "$work/threads-before"; b0=$(ticks "$who"); }
    s0=$(ticks "$@")
    sleep "$span"
    [[ -z $who ]] || { b1=$(ticks "$who"); threads_use "$who" "$work/threads-after"; }
    s1=$(ticks "$@")
    board_ticks=$((b1 - b0)) server_ticks=$((s1 - s0))
    [[ -z $who ]] || board_threads=$(print_threads "$who" "$work/threads-before" \
        "$work/threads-after")
}
# One line: STATE, then the figures of the last measure beside the peer's total (ticks).
print_row() {
    local state=$1 peer=$2
    local total=$((board_ticks + server_ticks))
    printf '%-40s board %6s s, server %6s s, together %6s s' "$state:" \
        "$(seconds "$board_ticks")" "$(seconds "$server_ticks")" "$(seconds "$total")"
    echo "$state $total" >>"$work/figures"
    if [[ -n $peer ]]; then
        awk -v t="$total" -v p="$peer" -v hz="$hz" -v s="$span" 'BEGIN {
            printf "; beyond no board %+.2f CPU-s a minute, %s the no-board figure\n",
                60 * (t - p) / hz / s, (p > 0 ? sprintf("%.1f ×", t / p) : "n/a (0 s) for")
        }'
    else
        echo
    fi
    [[ -z $peer ]] || echo "$board_threads"
}

# What the output does at rest: the sinks' states and, for each playback stream, whether it is
# corked (PulseAudio) or its node's state (PipeWire).
rest_state() {
    local sinks
    sinks=$(pactl list short sinks | awk '{ printf "%s%s %s", sep, $2, $NF; sep = ", " }')
    if [[ $1 == PipeWire ]]; then
        echo "  at rest: sink $sinks; nodes: $(pw-dump 2>/dev/null | python3 -c '
import json, sys
rows = []
for o in json.load(sys.stdin):
    info = o.get("info") or {}
    props = info.get("props") or {}
    if o.get("type") != "PipeWire:Interface:Node" or "media.class" not in props:
        continue
    name = props.get("application.name") or props.get("node.name") or "?"
    rows.append("%s (%s) %s" % (name, props["media.class"], info.get("state", "?")))
print(", ".join(rows))')"
    else
        echo "  at rest: sink $sinks; streams: $(pactl -f json list sink-inputs | python3 -c '
import json, sys
rows = ["%s corked %s" % (i["properties"].get("application.name", "?"),
                          "yes" if i["corked"] else "no") for i in json.load(sys.stdin)]
print(", ".join(rows) or "none")')"
    fi
}

# The board of APP-DIR on the output BACKEND (or the one it picks itself), settled.
start_board() {
    SOUNDBOARD_AUDIO_BACKEND=${2:-} board_start "$1"
    sleep "$settle"
}
hide_board() {
    board_press_f6
    board_wait_map_state IsUnMapped || { echo "the board did not hide on F6" >&2; return 1; }
}

# The builds measured, in turn: "LABEL APP-DIR" lines, the base build first.
boards() {
    [[ -z ${BASE_BUILD:-} ]] || echo "base $work/base"
    echo "board $work/app"
}

# SERVER BACKEND SERVER-PID...: the three states on one server, the board's two for each build;
# leaves the no-board figure (the peer, ticks) in peer.
run_server() {
    local name=$1 backend=$2 label dir
    shift 2
    measure "" "$@"
    print_row "$name, no board" ""
    rest_state "$name"
    peer=$((board_ticks + server_ticks))
    while read -r label dir; do
        start_board "$dir" "$backend"
        measure "$BOARD_PID" "$@"
        print_row "$name, $label shown" "$peer"
        rest_state "$name"
        hide_board
        measure "$BOARD_PID" "$@"
        print_row "$name, $label hidden" "$peer"
        board_close
    done < <(boards)
}
on_pulse() {
    bench_start_pulse_alone "$work/pulse"
    sleep "$settle"
    run_server PulseAudio "" "$(cat "$PULSE_RUNTIME_PATH/pid")"
}
on_pipewire() {
    headless_start_pipewire "$work/pipewire"
    sleep "$settle"
    local servers
    mapfile -t servers <"$work/pipewire/pids"
    run_server PipeWire "" "${servers[@]}"
    start_board "$work/app" pulse
    measure "$BOARD_PID" "${servers[@]}"
    print_row "PipeWire, board on pipewire-pulse" "$peer"
    rest_state PipeWire
    board_close
}

if [[ -n ${BASE_BUILD:-} ]]; then
    mkdir -p "$work/base"
    cp "$(realpath "$BASE_BUILD")/app/soundboard" "$work/base/soundboard"
    echo "base: $BASE_BUILD; board: $build"
fi
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; ${span} s each," \
    "CPU-seconds in the span"
for server in ${SERVERS:-pulse pipewire}; do
    bench_apart "on_$server"
done
# PipeWire beside PulseAudio, state by state (board and server together).
while read -r line; do
    state=${line% *} pulse=${line##* }
    pipewire=$(awk -v s="PipeWire, $state" '$0 ~ "^" s " [0-9]+$" { print $NF }' "$work/figures")
    [[ -n $pipewire ]] || continue
    awk -v st="$state" -v pw="$pipewire" -v pa="$pulse" -v hz="$hz" 'BEGIN {
        printf "PipeWire beside PulseAudio, %s: %.2f s against %.2f s, %s\n", st, pw / hz, pa / hz,
            (pa > 0 ? sprintf("%.2f ×", pw / pa) : "n/a")
    }'
done < <(sed -n 's/^PulseAudio, //p' "$work/figures")
echo "the floor of a 10 ms tick in this run (% of one core):"
"$build/bench/hotkeys/bench_poller_idle" "$span" | sed 's/^/  /'
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
