#!/usr/bin/env python3
"""Counts breaks in a recorded tone (16-bit stereo raw at 44,100 Hz, left channel): runs of at
least 22 samples (0.5 ms) below 0.002 between the first and the last sample above it. Prints the
count, the silence they add up to and where the first of them lie."""
import struct
import sys

data = open(sys.argv[1], 'rb').read()
left = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 4 * 4])[0::2]
threshold = 0.002 * 32768
first = next((i for i, v in enumerate(left) if abs(v) >= threshold), None)
last = next((i for i in range(len(left) - 1, -1, -1) if abs(left[i]) >= threshold), None)
breaks, silent, run, at = 0, 0, 0, []
if first is not None:
    for i, v in enumerate(left[first:last + 1]):
        if abs(v) < threshold:
            run += 1
            continue
        if run >= 22:
            breaks += 1
            silent += run
            at.append('%.2f s: %.1f ms' % ((i - run) / 44100, run / 44.1))
        run = 0
sound = 0 if first is None else (last - first) / 44100
print('%d breaks, %.1f ms of silence in %.1f s of sound%s' %
      (breaks, silent / 44.1, sound, ' (' + ', '.join(at[:5]) + ')' if at else ''))
