#!/usr/bin/env bash
# Trigger to sound of the library's output: the Linux build (PulseAudio, which writes a change
# over its queue) beside the Windows build under Wine (WASAPI, where a change is heard after what
# is queued, plus Wine's own PulseAudio stream), in one run on the same null sink of a private
# PulseAudio daemon, in turn, TRIGGERS (default 10) tone starts each, idle and then with as many
# busy loops as cores. A tone's start is its trigger's wall time; its arrival is the wall time at
# which the read of the sink's monitor that first holds it returned (reads of 64 frames), so the
# figure includes the monitor's own delivery for both alike.
#
#   trigger_to_sound.sh LINUX-BUILD-DIR [WINDOWS-BUILD-DIR]
#
# WINDOWS-BUILD-DIR (default build/windows, else build/windows-noqt: make windows or
# make windows-test) holds tests/audiolib/bench_trigger_tone.exe and the wine-run wrapper; without
# them the benchmark says so and ends. BASELINE=<Windows build folder> (e.g. one of main) measures
# that build's output under Wine beside it in the same run.
set -euo pipefail
linux=$(realpath "${1:?usage: trigger_to_sound.sh LINUX-BUILD-DIR [WINDOWS-BUILD-DIR]}")
tree=$(cd "$(dirname "$0")/../.." && pwd)
windows=${2:-}
if [[ -z $windows ]]; then
    for windows in "$tree/build/windows" "$tree/build/windows-noqt"; do
        [[ -f $windows/tests/audiolib/bench_trigger_tone.exe ]] && break
    done
fi
windows=$(realpath -m "$windows")
if [[ ! -f $windows/tests/audiolib/bench_trigger_tone.exe || ! -x $windows/wine-run ]]; then
    echo "skipped: no Windows build with bench_trigger_tone.exe (make windows or make windows-test)"
    exit 0
fi
triggers=${TRIGGERS:-10}
source "$tree/scripts/headless.sh"
source "$tree/bench/common/bench.sh"

bench_wine_begin trigger "$windows"

# Runs the program given, listening on the monitor, and prints its figures.
measure() {
    local name=$1
    shift
    python3 - "$name" "$triggers" "$@" <<'PY'
import array, subprocess, sys, tempfile, threading, time
name, triggers, command = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
recorder = subprocess.Popen(['parec', '-d', 'a.monitor', '--raw', '--format=s16le', '--rate=44100',
                             '--channels=2', '--latency-msec=2'], stdout=subprocess.PIPE)
arrivals = []  # wall time of the first read holding sound after 100 ms without any
last_loud = [0.0]
def listen():
    while True:
        chunk = recorder.stdout.read(256)
        if not chunk:
            return
        now = time.time()
        if any(abs(v) > 328 for v in array.array('h', chunk)):
            if now - last_loud[0] > 0.1:
                arrivals.append(now)
            last_loud[0] = now
threading.Thread(target=listen, daemon=True).start()
time.sleep(0.5)
# Into a file, not a pipe: Wine's helper processes keep a pipe open after the program ends.
with tempfile.TemporaryFile('w+') as out:
    subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, timeout=120)
    out.seek(0)
    lines = out.read().splitlines()
time.sleep(0.5)
recorder.terminate()
starts = [int(l.split()[1]) / 1e6 for l in lines if l.startswith('trigger')]
extra = [l.strip() for l in lines if l.startswith('queue')]
delays = []
for s in starts:
    later = [a for a in arrivals if a >= s - 0.002]
    if later and later[0] - s < 0.5:
        delays.append((later[0] - s) * 1000)
delays.sort()
if not delays:
    print(f"{name}: no tone heard ({' '.join(lines)})")
else:
    p = lambda q: delays[min(len(delays) - 1, int(q * len(delays)))]
    print(f"{name}: {len(delays)}/{len(starts)} heard, trigger to sound p50 {p(0.5):.1f} ms,"
          f" p90 {p(0.9):.1f} ms, max {delays[-1]:.1f} ms {' '.join(extra)}")
PY
}

run_both() {
    echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $1"
    measure "Linux (PulseAudio)  " "$linux/bench/audiolib/bench_trigger_tone" "$triggers"
    measure "Windows under Wine  " "$work/wine-run" \
        "$windows/tests/audiolib/bench_trigger_tone.exe" "$triggers"
    if [[ -n ${BASELINE:-} && -f $BASELINE/tests/audiolib/bench_trigger_tone.exe ]]; then
        measure "baseline under Wine " "$work/wine-run" \
            "$BASELINE/tests/audiolib/bench_trigger_tone.exe" "$triggers"
    fi
}

run_both "no extra load"
bench_load_start "$(nproc)"
run_both "$(nproc) busy loops"
