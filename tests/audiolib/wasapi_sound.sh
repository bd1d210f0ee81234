#!/usr/bin/env bash
# The WASAPI output under Wine, on a private PulseAudio daemon's null sinks (Wine plays through
# its PulseAudio driver): the devices are listed by the sinks' descriptions; a tone played on
# the second sink is heard there and not on the first; a tone on the default output moves to the
# new default sink when the default changes while it plays; the chosen sink removed while the
# tone plays: nothing reaches the other sink, the tone is cut off, and once the sink is added back
# a new tone sounds on it with no new open; the chosen sink absent at open: the open is taken and
# nothing sounds on another sink. Wine's sound has gaps on a busy machine, so only
# the tone's presence is checked, not that it is unbroken.
set -euo pipefail
emulator=$1 program=$2
here=$(dirname "$0")
source "$here/../../scripts/headless.sh"

work=$(mktemp -d -t soundboard-wasapi.XXXXXX)
recorders=()
cleanup() {
    for pid in "${recorders[@]}"; do kill "$pid" 2>/dev/null || true; done
    headless_stop_all
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    cat "$work"/*.txt >&2 2>/dev/null || true
    exit 1
}

headless_start_pulse "$work/pulse" "a=Speakers A" "b=耳机 B"
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
# The server moves the streams on the default source along with the default sink's monitor: a
# default source of its own keeps each recorder on the monitor it was started on.
pactl load-module module-null-source source_name=quiet >/dev/null
pactl set-default-source quiet
sleep 2 # the keep-alive streams bring both sinks down to low latency

record() {
    recorders=()
    for sink in a b; do
        parec -d "$sink.monitor" --raw --format=s16le --rate=44100 --channels=2 \
            --latency-msec=10 >"$work/$1-$sink.raw" &
        recorders+=($!)
    done
    sleep 0.3
}
stop_recording() {
    sleep 0.3
    for pid in "${recorders[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait "${recorders[@]}" 2>/dev/null || true
}
# The milliseconds of a recording that hold the 1 kHz tone (50 ms windows whose zero crossings
# say 1 kHz and whose peak is near the tone's), and the loudest sample elsewhere.
tone_ms() {
    python3 - "$1" <<'PY'
import array, sys
x = array.array('h')
with open(sys.argv[1], 'rb') as f:
    x.frombytes(f.read())
left = [v / 32768.0 for v in x[0::2]]
win = 2205
tone = 0
other = 0.0
for i in range(0, len(left) - win + 1, win):
    w = left[i:i + win]
    crossings = sum(1 for a, b in zip(w, w[1:]) if (a < 0) != (b < 0)) / 2 / (win / 44100.0)
    peak = max(abs(v) for v in w)
    if 900 < crossings < 1100 and 0.2 < peak < 0.3:
        tone += 50
    else:
        other = max(other, peak)
print(tone, round(other, 4))
PY
}

record chosen
"$emulator" "$program" "耳机 B" 3000 >"$work/chosen.txt" 2>&1 || fail "playing on 耳机 B"
stop_recording
sed -i 's/\r$//' "$work/chosen.txt" # a Windows program's lines end in CR LF
grep -q "^device Speakers A	" "$work/chosen.txt" || fail "Speakers A is not listed"
grep -q "^device 耳机 B	" "$work/chosen.txt" || fail "耳机 B is not listed"
read -r b_ms b_other < <(tone_ms "$work/chosen-b.raw")
read -r a_ms a_other < <(tone_ms "$work/chosen-a.raw")
echo "chosen: tone on B ${b_ms} ms, on A ${a_ms} ms (loudest other sample on A ${a_other})"
((b_ms >= 500)) || fail "the tone is not heard on 耳机 B (${b_ms} ms)"
((a_ms == 0)) || fail "the tone reached Speakers A"

record follow
"$emulator" "$program" default 4000 >"$work/follow.txt" 2>&1 &
player=$!
# A second after the output opened (Wine takes a while to start a program on a busy machine).
for _ in $(seq 300); do
    grep -q '^opened' "$work/follow.txt" && break
    kill -0 "$player" 2>/dev/null || break
    sleep 0.1
done
sleep 1
pactl set-default-sink b
wait "$player" || fail "playing on the default output"
stop_recording
read -r a_ms _ < <(tone_ms "$work/follow-a.raw")
read -r b_ms _ < <(tone_ms "$work/follow-b.raw")
echo "default output: tone on A ${a_ms} ms, then on B ${b_ms} ms"
((a_ms >= 300)) || fail "the tone was not heard on the first default sink (${a_ms} ms)"
((b_ms >= 300)) || fail "the tone did not follow the new default sink (${b_ms} ms)"

# The second sink, removed and added back under the same name, as a card unplugged and plugged in
# again. The recorder on its monitor ends with the sink; a new one is started with the new sink.
b_module=""
remove_b() {
    b_module=$(pactl list modules short | awk '/sink_name=b / || /sink_name=b$/ {print $1; exit}')
    [[ -n $b_module ]] || fail "no module of sink b"
    pactl unload-module "$b_module"
}
add_b() {
    pactl load-module module-null-sink sink_name=b "sink_properties='device.description=\"耳机 B\"'" >/dev/null
    pacat -d b --latency-msec=10 --raw /dev/zero </dev/null >/dev/null 2>&1 &
    HEADLESS_PIDS+=($!)
    parec -d b.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 \
        >"$work/$1-b-back.raw" &
    recorders+=($!)
}
# Waits until the player has opened its output (Wine takes a while to start a program).
wait_opened() { # <output file> <pid>
    for _ in $(seq 300); do
        grep -q '^opened' "$1" && return 0
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
b_id=$(tr -d '\r' <"$work/chosen.txt" | awk -F '\t' '$1 == "device 耳机 B" {print $2}')
[[ -n $b_id ]] || fail "no endpoint id for 耳机 B"

record unplug
"$emulator" "$program" "耳机 B" 7000 >"$work/unplug.txt" 2>&1 &
player=$!
wait_opened "$work/unplug.txt" "$player" && grep -q '^opened running=1' "$work/unplug.txt" ||
    fail "the tone did not start on 耳机 B"
sleep 1.5
remove_b
sleep 2
add_b unplug
wait "$player" || fail "the output on 耳机 B did not run again once the sink was back"
stop_recording
sed -i 's/\r$//' "$work/unplug.txt"
read -r before_ms _ < <(tone_ms "$work/unplug-b.raw")
read -r a_ms a_other < <(tone_ms "$work/unplug-a.raw")
read -r back_ms _ < <(tone_ms "$work/unplug-b-back.raw")
echo "unplugged: tone on B ${before_ms} ms before, on A ${a_ms} ms (loudest ${a_other}), on B ${back_ms} ms once back"
((before_ms >= 500)) || fail "the tone was not heard on 耳机 B before it was removed (${before_ms} ms)"
((a_ms == 0)) || fail "the tone went to Speakers A while 耳机 B was gone"
grep -qx cut "$work/unplug.txt" || fail "what played when 耳机 B went was not cut off"
((back_ms >= 500)) || fail "no sound on 耳机 B once it was back (${back_ms} ms)"

# Absent at open: known by the id it had, the open is taken and nothing sounds anywhere meanwhile.
# (Wine lists a program's devices as they were when it started, so a sink added later is never
# opened under Wine; Windows itself tells of the device's arrival.)
remove_b
record absent
status=0
"$emulator" "$program" "id:$b_id" 1500 >"$work/absent.txt" 2>&1 || status=$?
stop_recording
sed -i 's/\r$//' "$work/absent.txt"
grep -q '^opened running=0' "$work/absent.txt" ||
    fail "the open on the absent 耳机 B: $(grep -E 'opened|open' "$work/absent.txt")"
((status == 1)) || fail "the output ran on the absent 耳机 B"
read -r a_ms a_other < <(tone_ms "$work/absent-a.raw")
echo "absent at open: open taken, tone on A ${a_ms} ms (loudest ${a_other})"
((a_ms == 0)) || fail "the tone went to Speakers A while 耳机 B was absent"
