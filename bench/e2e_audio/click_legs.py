#!/usr/bin/env python3
"""Where the board's clicks spent their time, from the click probe's presses and the board's calls.

    click_legs.py CALLS PRESSES

CALLS is the log of the call stamps stand-in (FUNCTION ENTERED RETURNED HANDLE), PRESSES the click
probe's press log (PLAYER PRESSED HEARD..., one HEARD per instrument). For each of the board's
presses: from the button's release to the board's first library call, from that call to
BASS_ChannelPlay's return, and from there to the first sound, for each instrument. Prints each
leg's median, 90th percentile, least and most, in milliseconds.
"""
import math
import sys


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values), max(1, math.ceil(p * len(values)))) - 1]


def main():
    calls = [line.split() for line in open(sys.argv[1])]
    entered = sorted(float(c[1]) for c in calls if c[0] != "BASS_Init" and c[0] != "BASS_Free")
    plays = sorted(float(c[2]) for c in calls if c[0] == "BASS_ChannelPlay")
    names = ["release -> first library call", "first library call -> ChannelPlay returned"]
    legs = [[], []]
    for line in open(sys.argv[2]):
        fields = line.split()
        if fields[0] != "board":
            continue
        pressed, heard = float(fields[1]), [float(v) for v in fields[2:]]
        first = next((t for t in entered if t >= pressed), None)
        played = next((t for t in plays if t >= pressed), None)
        if first is None or played is None or played > min(heard):
            continue
        while len(legs) < 2 + len(heard):
            names.append(f"ChannelPlay returned -> heard, recording {len(legs) - 1}")
            legs.append([])
        for leg, value in zip(legs, [first - pressed, played - first] + [h - played for h in heard]):
            leg.append(value)
    for name, leg in zip(names, legs):
        if leg:
            print(f"{name:<48} {len(leg)} presses: p50 {percentile(leg, 0.5):5.2f}  "
                  f"p90 {percentile(leg, 0.9):5.2f}  min {min(leg):5.2f}  max {max(leg):5.2f} ms")


if __name__ == "__main__":
    main()
