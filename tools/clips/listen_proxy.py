#!/usr/bin/python3
"""Looks at decoded clips the way an ear would, by numbers: loudness envelope, how tonal or noisy
each part is, the strongest pitch, and samples at full scale.

    tools/clips/listen_proxy.py 61 77 86 [...]
"""

import pathlib
import subprocess
import sys

import numpy as np

CLIPS = pathlib.Path(__file__).resolve().parents[2] / "assets" / "clips"
RATE = 44100


def decode(path):
    """Both channels (a mono clip twice) at one rate, as float samples of shape (n, 2)."""
    raw = subprocess.run(["ffmpeg", "-v", "quiet", "-i", str(path), "-f", "f32le", "-ac", "2", "-ar", str(RATE), "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<f4").astype(float).reshape(-1, 2)


def describe(x, window=0.25):
    n = int(RATE * window)
    rows = []
    for start in range(0, len(x) - n + 1, n):
        seg = x[start:start + n]
        rms = np.sqrt(np.mean(seg ** 2)) + 1e-12
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(n))) + 1e-12
        freqs = np.fft.rfftfreq(n, 1 / RATE)
        flatness = np.exp(np.mean(np.log(spectrum))) / np.mean(spectrum)
        centroid = np.sum(freqs * spectrum) / np.sum(spectrum)
        peak = freqs[np.argmax(spectrum)]
        rows.append((start / RATE, 20 * np.log10(rms), flatness, centroid, peak))
    return rows


def main(buttons):
    for b in buttons:
        both = decode(CLIPS / f"button_{int(b):02d}.mp3")
        full = int(np.sum(np.abs(both) >= 0.999))
        x = both.mean(axis=1)
        print(f"按钮{b}: {len(x) / RATE:.2f} s, peak {20 * np.log10(np.max(np.abs(both))):.1f} dBFS, "
              f"{full} samples at full scale")
        for t, level, flat, centroid, peak in describe(x):
            bar = "#" * max(0, int((level + 60) / 2))
            print(f"  {t:6.2f}s {level:6.1f} dB  flatness {flat:4.2f}  centroid {centroid:6.0f} Hz  "
                  f"peak {peak:6.0f} Hz  {bar}")


if __name__ == "__main__":
    main(sys.argv[1:])
