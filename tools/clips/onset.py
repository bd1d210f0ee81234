#!/usr/bin/python3
"""How soon each clip sounds: decodes every clip with the mpg123 command and finds its first sample
above −40 dBFS, once as a decoder that ignores the encoder's delay hears it and once with gapless
decoding (the delay and padding of a LAME tag trimmed), in either channel. Prints each clip and
the distribution per sample rate (median, 90th percentile, worst), also without the clips that
clips.tsv marks as swelling in.

    tools/clips/onset.py [DIRECTORY]        # default: assets/clips
"""

import pathlib
import subprocess
import sys

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
THRESHOLD = 10 ** (-40 / 20)


def decode(path, gapless):
    """(samples as floats in −1 … 1, the louder channel at each instant, sample rate)."""
    flag = "--gapless" if gapless else "--no-gapless"
    wav = subprocess.run(["mpg123", "-q", flag, "-e", "s16", "-w", "-", str(path)],
                         capture_output=True, check=True).stdout
    channels = int.from_bytes(wav[22:24], "little")
    rate = int.from_bytes(wav[24:28], "little")
    data = wav.find(b"data") + 8
    samples = np.frombuffer(wav[data:], dtype="<i2").astype(float) / 32768.0
    samples = samples[: len(samples) // channels * channels].reshape(-1, channels)
    return np.max(np.abs(samples), axis=1), rate


def onset_ms(path, gapless):
    """(milliseconds to the first sample above −40 dBFS in either channel, sample rate)."""
    samples, rate = decode(path, gapless)
    loud = np.flatnonzero(samples > THRESHOLD)
    return (loud[0] / rate * 1000 if len(loud) else float("inf")), rate


def summary(values):
    v = np.sort(np.asarray(values))
    return f"median {np.median(v):6.1f}  p90 {np.percentile(v, 90):6.1f}  worst {v[-1]:6.1f} ms  ({len(v)} clips)"


def swelling(folder):
    """File names of the clips that the folder's clips.tsv marks in its swells column."""
    tsv = folder / "clips.tsv"
    if not tsv.exists():
        return set()
    lines = [line.split("\t") for line in tsv.read_text().splitlines()]
    header = [name.lstrip("# ") for name in lines[0]]
    if "swells" not in header:
        return set()
    column = header.index("swells")
    return {row[1] for row in lines[1:] if row[column] == "1"}


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "assets" / "clips"
    swells = swelling(folder)
    rows = []
    for path in sorted(folder.glob("button_*.mp3")):
        plain, rate = onset_ms(path, False)
        gapless, _ = onset_ms(path, True)
        rows.append((path.name, rate, plain, gapless))
        mark = "  (swells)" if path.name in swells else ""
        print(f"{path.name}  {rate:>5} Hz  onset {plain:6.1f} ms, gapless {gapless:6.1f} ms{mark}")
    groups = [("", rows)]
    if swells:
        groups.append((", swelling clips left out", [r for r in rows if r[0] not in swells]))
    for label, index in (("without gapless", 2), ("with gapless", 3)):
        for what, chosen in groups:
            print(f"\n{label}{what}: all  {summary([r[index] for r in chosen])}")
            for rate in sorted({r[1] for r in chosen}, reverse=True):
                print(f"  {rate:>5} Hz  {summary([r[index] for r in chosen if r[1] == rate])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
