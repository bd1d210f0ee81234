#!/usr/bin/python3
"""Generates the 89 sound-button clips into assets/clips/: synthesises each clip's sound, brings
it to the common loudness, encodes it with lame in the clip's MPEG form, builds the file's tags
and structure, and then checks the whole library. Deterministic: the same sources give the same
bytes.

    tools/clips/generate_clips.py [--only 1,5,28] [--jobs 2]
"""

import argparse
import multiprocessing
import pathlib
import sys
import tempfile

import numpy as np

import build
import clip_table
import dsp
import layout
import loudness
import mpeg
import recipes
import verify

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "assets" / "clips"
LAME_DELAY = 1300  # samples the encoder shifts the sound by, plus a margin


ONSET_DBFS = -36.0  # the clip starts where its sound, at the common loudness, first gets this loud
SWELL_ONSET_DB = -60.0  # a swelling clip keeps its soft start; only the silence ahead goes
PRE_ROLL = 0.001  # seconds kept ahead of that point, under the fade-in
FADE_IN = 0.002


def _shaped(clip, seconds):
    signal = np.asarray(recipes.RECIPES[clip.button](seconds, clip.rate, np.random.default_rng(1000 + clip.button)),
                        dtype=float)
    if clip.channels == 1 and signal.ndim == 2:
        signal = signal.mean(axis=1)
    if clip.channels == 2 and signal.ndim == 1:
        # the right channel a few samples late, silent ahead (a roll would bring the end's sound in)
        signal = np.stack([signal, np.concatenate([np.zeros(12), signal[:-12]])], axis=1)
    if not np.all(np.isfinite(signal)) or np.max(np.abs(signal)) == 0:
        raise ValueError(f"按钮{clip.button}: recipe gave no sound")
    return signal / np.max(np.abs(signal))


def _onset_level(clip, signal):
    """The level, relative to the peak, where the clip's sound begins: for a swelling clip its
    first sound at all, for every other the level that reaches ONSET_DBFS once the clip is brought
    to the common loudness (a loud sustained clip is turned down more than a short shot)."""
    if clip.swells:
        return SWELL_ONSET_DB
    integrated, _ = loudness.measure_signal(signal, clip.rate)
    return float(np.clip(ONSET_DBFS - (loudness.TARGET_LUFS - integrated), -45.0, -20.0))


def _onset(clip, signal, level_db):
    """The first sample to keep: just ahead of where the sound first reaches level_db."""
    level = np.abs(signal) if signal.ndim == 1 else np.max(np.abs(signal), axis=1)
    first = int(np.argmax(level > np.max(level) * 10 ** (level_db / 20)))
    return max(0, first - dsp.samples(PRE_ROLL, clip.rate))


def render(clip, seconds):
    """The clip's sound, `seconds` long, beginning at its first sample."""
    n = dsp.samples(seconds, clip.rate)
    signal = _shaped(clip, seconds)
    level_db = _onset_level(clip, signal)
    lead = _onset(clip, signal, level_db)
    if lead:
        # rendered again longer, so that what is left after the lead is cut still fills the clip
        signal = _shaped(clip, seconds + lead / clip.rate)
        signal = signal[_onset(clip, signal, level_db):]
    if len(signal) < n:
        signal = np.concatenate([signal, np.zeros((n - len(signal),) + signal.shape[1:])])
    signal = signal[:n]
    signal = signal - np.mean(signal, axis=0)
    # a clip that is still sounding at its end dies away instead of stopping dead
    return dsp.fade(signal / np.max(np.abs(signal)), clip.rate, FADE_IN, min(0.4, 0.1 * seconds))


def make(clip):
    spf = mpeg.samples_per_frame(clip.version)
    counts = build.frame_counts(clip)
    frames = min(counts)
    for _ in range(3):
        data, lufs, peak = _encode(clip, (frames * spf - LAME_DELAY) / clip.rate, max(counts))
        used = len(layout.parse(data).frames)
        # the LAME tag can only say how much of the frames is padding up to 4095 samples: the sound
        # is fitted to the frames the file ended up with
        if "info" not in clip.leading or used == frames:
            break
        frames = used
    else:
        raise ValueError(f"按钮{clip.button}: the sound does not fit its frames")
    (OUT / clip.file_name).write_bytes(data)
    print(f"按钮{clip.button:<3} {clip.caption:<8} {len(data):>9} bytes  {lufs:6.1f} LUFS  {peak:5.1f} dBTP",
          flush=True)
    return clip.button, (lufs, peak)


def _encode(clip, content, most_frames):
    """The clip's file for `content` seconds of sound, at the common loudness."""
    spf = mpeg.samples_per_frame(clip.version)
    signal = render(clip, content)
    music_samples = len(signal)
    total = (most_frames + 4) * spf
    pad_shape = (total - len(signal),) + signal.shape[1:]
    signal = np.concatenate([signal, np.zeros(pad_shape)])
    ceiling, offset = -2.0, 0.0
    for attempt in range(5):
        level = loudness.normalise(signal, clip.rate, ceiling, offset)
        stream = build.encode(level, clip, reservoir=not build.needs_free_frames(clip))
        data = build.assemble(clip, stream, np.random.default_rng(clip.button), music_samples)
        with tempfile.NamedTemporaryFile(suffix=".mp3") as f:
            f.write(data)
            f.flush()
            lufs, peak = loudness.measure(f.name)
        if abs(lufs - loudness.TARGET_LUFS) <= 0.5 and peak <= -1.2:
            return data, lufs, peak
        offset += loudness.TARGET_LUFS - lufs
        if peak > -1.2:
            ceiling -= peak + 1.2 + 0.3
        elif lufs < loudness.TARGET_LUFS and peak < -1.5:
            ceiling += min(0.5, -1.4 - peak)  # the limiter held it back; give it room
    raise ValueError(f"按钮{clip.button}: loudness {lufs} LUFS, peak {peak} dBTP after {attempt + 1} tries")


def make_or_report(clip):
    try:
        return make(clip)
    except Exception as e:  # reported with the others once every clip has been tried
        return clip.button, f"{type(e).__name__}: {e}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", help="comma-separated buttons to regenerate")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    clips = clip_table.clips()
    chosen = clips
    if args.only:
        wanted = {int(b) for b in args.only.split(",")}
        chosen = [c for c in clips if c.button in wanted]
    OUT.mkdir(parents=True, exist_ok=True)
    measured, failures = {}, []
    with multiprocessing.Pool(args.jobs) as pool:
        for button, result in pool.imap_unordered(make_or_report, chosen):
            if isinstance(result, str):
                failures.append(f"按钮{button}: {result}")
            else:
                measured[button] = result
    if failures:
        print("clips that could not be made:\n" + "\n".join(failures), file=sys.stderr)
        return 1
    for clip in clips:
        if clip.button not in measured:
            lufs, peak = loudness.measure(OUT / clip.file_name)
            measured[clip.button] = (lufs, peak)
    try:
        layouts, total_bytes, total_seconds = verify.check_library(
            clips, lambda c: (OUT / c.file_name).read_bytes(), measured)
    except verify.Mismatch as e:
        print(f"the clip library is wrong:\n{e}", file=sys.stderr)
        return 1
    lufs = [v[0] for v in measured.values()]
    peaks = [v[1] for v in measured.values()]
    print(f"{len(clips)} clips, {total_bytes} bytes, {total_seconds:.1f} s; "
          f"loudness {min(lufs):.1f} … {max(lufs):.1f} LUFS, true peak at most {max(peaks):.1f} dBTP")
    write_manifest(clips, layouts, measured)
    return 0


def write_manifest(clips, layouts, measured):
    lines = ["# button\tfile\tbytes\tmpeg\trate\tmode\tkbps\tframes\tsamples_per_frame\tseconds\tcut\tlufs\ttrue_peak\tswells"]
    for clip in clips:
        lay = layouts[clip.button]
        kbps = str(lay.bitrates[0]) if len(lay.bitrates) == 1 else "vbr"
        lufs, peak = measured[clip.button]
        lines.append("\t".join(str(v) for v in (
            clip.button, clip.file_name, lay.size, lay.first.version, lay.first.rate, lay.first.mode, kbps,
            len(lay.frames), lay.first.samples, f"{lay.seconds:.3f}", int(lay.cut), f"{lufs:.1f}", f"{peak:.1f}", int(clip.swells))))
    (OUT / "clips.tsv").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
