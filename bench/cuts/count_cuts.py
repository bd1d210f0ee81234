#!/usr/bin/env python3
"""Steps and click to sound of a storm of cuts recorded by cuts_storm.

    count_cuts.py OUT

reads OUT.raw, OUT.reads and OUT.presses and prints the sample-to-sample steps above 0.2 of full
scale (the clips' own largest is 0.07) and click to sound of the cuts: from a press's stamp to the
time the read came back that holds the first sample departing from the clip heard before it. The
clip heard before is fitted as a 1 kHz sine over the 2 ms before the press could be heard; a cut
whose 2 ms do not fit one (another cut still fading there) is left out of the times.
"""
import math
import struct
import sys

RATE = 44100
OMEGA = 2 * math.pi * 1000 / RATE
FIT = 88  # 2 ms
DEPARTS = 0.03
RAMP = 176  # 4 ms: the fade of the clip cut off
DUE = 441  # 10 ms: where a press not found is taken to have been heard


def fit_sine(x, start):
    """Least squares of a*sin + b*cos at 1 kHz over x[start:start+FIT]; gives a, b and the
    largest residual."""
    ss = sc = cc = xs = xc = 0.0
    for n in range(start, start + FIT):
        s, c = math.sin(OMEGA * n), math.cos(OMEGA * n)
        ss += s * s
        sc += s * c
        cc += c * c
        xs += x[n] * s
        xc += x[n] * c
    det = ss * cc - sc * sc
    a = (xs * cc - xc * sc) / det
    b = (xc * ss - xs * sc) / det
    worst = max(abs(x[n] - a * math.sin(OMEGA * n) - b * math.cos(OMEGA * n))
                for n in range(start, start + FIT))
    return a, b, worst


def main():
    out = sys.argv[1]
    raw = open(out + ".raw", "rb").read()
    count = len(raw) // 4
    x = [v[0] / 32768 for v in struct.iter_unpack("<hh", raw[:count * 4])]
    reads = [tuple(map(int, line.split())) for line in open(out + ".reads")]
    presses = [int(line) for line in open(out + ".presses")]

    steps = sum(1 for i in range(1, len(x)) if abs(x[i] - x[i - 1]) > 0.2)
    largest = max((abs(x[i] - x[i - 1]) for i in range(1, len(x))), default=0)

    # The frame each read ended at, and when it came back.
    ends = [frames for _, frames in reads]
    times = [t for t, _ in reads]
    latencies = []
    # Presses may come faster than they are heard: each one's sound is looked for after the one
    # before it was heard (and had faded), in order. Where one is not found, the next is looked
    # for after where it was due.
    previous_onset = 0
    r = 0
    for press in presses:
        while r < len(reads) and times[r] < press:
            r += 1
        if r >= len(reads):
            break
        first = ends[r] - 64
        scan = max(first, previous_onset + RAMP + FIT)
        previous_onset = first + DUE
        if scan - FIT < 0 or scan + RATE // 10 > len(x):
            continue
        a, b, worst = fit_sine(x, scan - FIT)
        if worst > 0.01 or math.hypot(a, b) < 0.1:
            continue
        onset = None
        for n in range(scan, min(len(x), scan + RATE // 10)):
            if abs(x[n] - a * math.sin(OMEGA * n) - b * math.cos(OMEGA * n)) > DEPARTS:
                onset = n
                break
        if onset is None:
            continue
        previous_onset = onset
        k = onset // 64
        if k < len(times):
            latencies.append((times[k] - press) / 1000)

    latencies.sort()
    cuts = len(presses)
    if latencies:
        median = latencies[len(latencies) // 2]
        p90 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.9))]
        timed = f"click to sound median {median:.1f} ms, p90 {p90:.1f} ms ({len(latencies)} timed)"
    else:
        timed = "no cut timed"
    print(f"{cuts} cuts: {steps} steps above 0.2 ({1000 * steps / max(cuts, 1):.1f} per 1,000 "
          f"cuts, largest {largest:.2f}); {timed}")


if __name__ == "__main__":
    main()
