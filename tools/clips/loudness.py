"""Loudness: measurement with ffmpeg's EBU R128 meter, gain to the target and a look-ahead peak
limiter, so that every clip sits at the same loudness on air."""

import re
import subprocess
import tempfile
import wave

import numpy as np

TARGET_LUFS = -16.0
TOLERANCE_LU = 1.0
PEAK_LIMIT_DBTP = -1.0


def measure(path):
    """(integrated loudness in LUFS, true peak in dBTP) of an audio file, as ffmpeg reports them."""
    result = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostats", "-i", str(path), "-filter_complex",
         "ebur128=peak=true", "-f", "null", "-"],
        capture_output=True, text=True, errors="replace", check=True)
    summary = result.stderr[result.stderr.rfind("Summary:"):]
    integrated = float(re.search(r"I:\s+(-?[\d.]+|-inf) LUFS", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    return integrated, peak


def write_wav(path, signal, rate):
    pcm = to_pcm16(signal, np.random.default_rng(0))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1 if signal.ndim == 1 else signal.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def to_pcm16(signal, rng):
    """16-bit samples with triangular dither."""
    dither = (rng.random(signal.shape) - rng.random(signal.shape)) / 32768.0
    return np.clip(np.round((signal + dither) * 32767.0), -32768, 32767).astype("<i2")


def measure_signal(signal, rate):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        write_wav(f.name, signal, rate)
        return measure(f.name)


def _sliding_min(values, width):
    out = values.copy()
    span = 1
    while span < width:
        step = min(span, width - span)
        shifted = np.concatenate([out[step:], np.full(step, out[-1])])
        back = np.concatenate([np.full(step, out[0]), out[:-step]])
        out = np.minimum(out, np.minimum(shifted, back))
        span += step
    return out


def _moving_average(values, width):
    kernel = np.ones(width) / width
    padded = np.concatenate([np.full(width, values[0]), values, np.full(width, values[-1])])
    return np.convolve(padded, kernel, mode="same")[width:-width]


def limit(signal, rate, ceiling_db):
    """Look-ahead limiter: a smooth gain curve that keeps every sample under the ceiling."""
    ceiling = 10 ** (ceiling_db / 20.0)
    level = np.abs(signal) if signal.ndim == 1 else np.max(np.abs(signal), axis=1)
    needed = np.minimum(1.0, ceiling / np.maximum(level, 1e-12))
    if needed.min() >= 1.0:
        return signal
    width = max(8, int(rate * 0.012))
    gain = _moving_average(_sliding_min(needed, 2 * width), width)
    gain = np.minimum(gain, needed)
    return signal * (gain if signal.ndim == 1 else gain[:, None])


def normalise(signal, rate, ceiling_db, offset_db=0.0):
    """Gain to the target loudness and peaks under the ceiling, repeated until both hold."""
    for _ in range(12):
        integrated, _ = measure_signal(signal, rate)
        if not np.isfinite(integrated):
            raise ValueError("clip is silent")
        error = TARGET_LUFS + offset_db - integrated
        signal = limit(signal * 10 ** (error / 20.0), rate, ceiling_db)
        if abs(error) < 0.1:
            break
    return signal
