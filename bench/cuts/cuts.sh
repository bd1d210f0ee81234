#!/usr/bin/env bash
# Cuts under load: storms of presses through the built library, each cutting off the clip before
# it, 10, 30 and 120 ms apart (CUTS of each, default 300), under 0, 2 and 4 `yes` loops, recorded
# from a null sink's monitor of a private PulseAudio daemon. Prints, per storm, the
# sample-to-sample steps above 0.2 of full scale per 1,000 cuts (the clips' own largest step is
# 0.07) and click to sound of the cuts (median, p90), beside the same figures for paplay of a
# clip left whole (its steps) under the same load. With PEER-LIBRARY (another build's bass.dll),
# each storm is played by that library too, right after, under the same load.
#
#   cuts.sh BUILD-DIR [PEER-LIBRARY]
set -euo pipefail
source "$(dirname "$0")/../common/bench.sh"
bench_build "${1:-}" "BUILD-DIR [PEER-LIBRARY]"
peer=${2:+$(realpath "$2")}
cuts=${CUTS:-300}
bench_begin cuts
headless_start_pulse "$work/pulse"
sleep 2
# Two clips that tell each other apart by their level, both at 1 kHz.
bench_tone "$work/a" 1 0.5
bench_tone "$work/b" 1 0.25

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for busy in 0 2 4; do
    bench_load_start "$busy"
    sleep 1
    for spacing in 10 30 120; do
        for library in "$build/audiolib/bass.dll" ${peer:+"$peer"}; do
            "$build/bench/cuts/cuts_storm" "$library" a.monitor "$work/a.mp3" "$work/b.mp3" \
                "$cuts" "$spacing" "$work/storm"
            name=library
            [[ $library == "$build/audiolib/bass.dll" ]] || name=peer
            echo "$busy busy loops, ${spacing} ms apart: $name $(python3 "$here/count_cuts.py" "$work/storm")"
        done
    done
    bench_record "$work/paplay.raw"
    paplay "$work/a.wav"
    bench_record_stop
    echo "$busy busy loops: paplay of a whole clip: $(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
x = [v[0] / 32768 for v in struct.iter_unpack("<hh", d[:len(d) // 4 * 4])]
print(sum(1 for i in range(1, len(x)) if abs(x[i] - x[i - 1]) > 0.2), "steps above 0.2, largest",
      "%.2f" % max(abs(x[i] - x[i - 1]) for i in range(1, len(x))))' "$work/paplay.raw")"
    bench_load_stop
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
