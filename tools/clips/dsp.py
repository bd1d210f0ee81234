"""Signal building blocks for the clip recipes: oscillators, noise, FFT-domain filters,
envelopes, reverberation and mixing. Signals are float64 numpy arrays, mono (n,) or stereo (n, 2)."""

import numpy as np


class Canvas:
    """A mono or stereo mix bus of a fixed length at one sample rate."""

    def __init__(self, seconds, rate, channels, rng):
        self.rate = rate
        self.channels = channels
        self.rng = rng
        self.n = int(round(seconds * rate))
        self.buf = np.zeros((self.n, 2))

    def add(self, signal, at=0.0, gain=1.0, pan=0.0):
        """Mixes a mono or stereo signal in at `at` seconds; mono signals are panned (-1 … 1)."""
        start = int(round(at * self.rate))
        if signal.ndim == 1:
            left, right = np.cos((pan + 1) * np.pi / 4), np.sin((pan + 1) * np.pi / 4)
            signal = np.stack([signal * left * np.sqrt(2), signal * right * np.sqrt(2)], axis=1)
        if start < 0:
            signal, start = signal[-start:], 0
        end = min(self.n, start + len(signal))
        if end > start:
            self.buf[start:end] += gain * signal[: end - start]

    def secs(self):
        return self.n / self.rate

    def result(self):
        if self.channels == 1:
            return self.buf.mean(axis=1)
        return self.buf


def time(seconds, rate):
    return np.arange(int(round(seconds * rate))) / rate


def samples(seconds, rate):
    return int(round(seconds * rate))


def white(n, rng):
    return rng.standard_normal(n)


def phase(freq, rate):
    """Running phase (radians) of a frequency that may change per sample."""
    freq = np.asarray(freq, dtype=float)
    return 2 * np.pi * np.cumsum(freq) / rate


def sine(freq, rate, n=None, phase0=0.0):
    if np.isscalar(freq):
        freq = np.full(n, float(freq))
    return np.sin(phase(freq, rate) + phase0)


def harmonic(freq, rate, amps, n=None):
    """Sum of harmonics k·f (k from 1) with the given amplitudes, none above Nyquist."""
    if np.isscalar(freq):
        freq = np.full(n, float(freq))
    ph = phase(freq, rate)
    out = np.zeros(len(freq))
    for k, a in enumerate(amps, start=1):
        if a == 0:
            continue
        alive = (k * freq) < rate * 0.45
        out += a * np.sin(k * ph) * alive
    return out


def saw(freq, rate, n=None, brightness=1.0):
    """Band-limited sawtooth; brightness < 1 rolls the upper harmonics off."""
    top = int(rate * 0.45 / max(20.0, float(np.min(freq)) if not np.isscalar(freq) else freq))
    amps = [(1.0 / k) * brightness ** (k - 1) for k in range(1, min(top, 120) + 1)]
    return harmonic(freq, rate, amps, n)


def square(freq, rate, n=None, brightness=1.0):
    top = int(rate * 0.45 / max(20.0, float(np.min(freq)) if not np.isscalar(freq) else freq))
    amps = [((1.0 / k) * brightness ** (k - 1)) if k % 2 else 0.0 for k in range(1, min(top, 120) + 1)]
    return harmonic(freq, rate, amps, n)


def shape_spectrum(x, rate, gain_fn):
    """Zero-phase filter: multiplies the spectrum by gain_fn(frequencies in Hz)."""
    if x.ndim == 2:
        return np.stack([shape_spectrum(x[:, c], rate, gain_fn) for c in range(x.shape[1])], axis=1)
    n = len(x)
    size = 1 << int(np.ceil(np.log2(max(2, n))))
    spectrum = np.fft.rfft(x, size)
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    return np.fft.irfft(spectrum * gain_fn(freqs), size)[:n]


def _lp(f, cutoff, order):
    return 1.0 / np.sqrt(1.0 + (f / cutoff) ** (2 * order))


def _hp(f, cutoff, order):
    ratio = np.where(f > 0, cutoff / np.maximum(f, 1e-9), 1e9)
    return 1.0 / np.sqrt(1.0 + ratio ** (2 * order))


def lowpass(x, rate, cutoff, order=2):
    return shape_spectrum(x, rate, lambda f: _lp(f, cutoff, order))


def highpass(x, rate, cutoff, order=2):
    return shape_spectrum(x, rate, lambda f: _hp(f, cutoff, order))


def bandpass(x, rate, low, high, order=2):
    return shape_spectrum(x, rate, lambda f: _hp(f, low, order) * _lp(f, high, order))


def resonance(f, centre, width):
    """Lorentzian peak of unit height at centre with the given bandwidth (Hz)."""
    return 1.0 / (1.0 + ((f - centre) / (width / 2.0)) ** 2)


def peaks(x, rate, formants):
    """Filters through a sum of resonances [(centre Hz, bandwidth Hz, gain), ...]."""
    return shape_spectrum(x, rate, lambda f: sum(g * resonance(f, c, w) for c, w, g in formants))


def pink(n, rng, rate):
    return shape_spectrum(white(n, rng), rate, lambda f: 1.0 / np.sqrt(np.maximum(f, 20.0) / 20.0))


def brown(n, rng, rate):
    return shape_spectrum(white(n, rng), rate, lambda f: 20.0 / np.maximum(f, 20.0))


def stft_filter(x, rate, mask_fn, frame=1024):
    """Time-varying filter: mask_fn(time in s, frequencies) gives each frame's gain curve."""
    hop = frame // 4
    window = np.hanning(frame)
    n = len(x)
    padded = np.concatenate([np.zeros(frame), x, np.zeros(frame)])
    out = np.zeros_like(padded)
    norm = np.zeros_like(padded)
    freqs = np.fft.rfftfreq(frame, 1.0 / rate)
    for start in range(0, len(padded) - frame, hop):
        seg = padded[start:start + frame] * window
        t = (start + frame / 2 - frame) / rate
        shaped = np.fft.rfft(seg) * mask_fn(t, freqs)
        out[start:start + frame] += np.fft.irfft(shaped, frame) * window
        norm[start:start + frame] += window ** 2
    out = out / np.maximum(norm, 1e-3)
    return out[frame:frame + n]


def envelope(points, rate, n=None):
    """Piecewise-linear envelope through (seconds, value) points."""
    times = np.array([p[0] for p in points])
    values = np.array([p[1] for p in points])
    if n is None:
        n = samples(times[-1], rate)
    return np.interp(np.arange(n) / rate, times, values)


def decay(n, rate, seconds):
    """Exponential decay that falls by 60 dB over `seconds`."""
    return np.exp(-6.9078 * np.arange(n) / rate / seconds)


def attack_decay(n, rate, attack, release):
    t = np.arange(n) / rate
    rise = np.clip(t / max(attack, 1e-4), 0, 1)
    return rise * np.exp(-6.9078 * np.maximum(t - attack, 0) / release)


def fade(x, rate, fade_in=0.005, fade_out=0.02):
    """Raised-cosine fade in and out."""
    x = x.copy()
    n_in, n_out = samples(fade_in, rate), samples(fade_out, rate)
    if n_in:
        ramp = 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, n_in))
        x[:n_in] = (x[:n_in].T * ramp).T
    if n_out:
        ramp = 0.5 + 0.5 * np.cos(np.linspace(0, np.pi, n_out))
        x[-n_out:] = (x[-n_out:].T * ramp).T
    return x


def convolve(x, ir):
    n = len(x) + len(ir) - 1
    size = 1 << int(np.ceil(np.log2(n)))
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)[:n]


def reverb(x, rate, seconds, mix, rng, tone=6000.0, stereo=True):
    """Room or hall tail made from decaying filtered noise; returns stereo when stereo is set."""
    n_ir = samples(seconds, rate)
    mono = x if x.ndim == 1 else x.mean(axis=1)
    outs = []
    for _ in range(2 if stereo else 1):
        ir = white(n_ir, rng) * decay(n_ir, rate, seconds)
        ir = lowpass(ir, rate, min(tone, rate * 0.45), 1)
        ir[: samples(0.01, rate)] *= np.linspace(0, 1, samples(0.01, rate))
        ir /= np.sqrt(np.sum(ir ** 2)) + 1e-12
        wet = convolve(mono, ir)
        outs.append(np.concatenate([wet, np.zeros(len(x) + n_ir - len(wet))]))
    dry = np.zeros((len(x) + n_ir, 2))
    if x.ndim == 1:
        dry[: len(x)] = x[:, None]
    else:
        dry[: len(x)] = x
    wet = np.stack(outs if stereo else outs * 2, axis=1)
    result = (1 - mix) * dry + mix * wet
    return result if stereo else result.mean(axis=1)


def jitter(n, rate, amount, speed, rng):
    """Slow random wobble around 1.0 (relative deviation `amount`, changing `speed` times a second)."""
    points = max(2, int(n / rate * speed) + 2)
    knots = rng.standard_normal(points)
    curve = np.interp(np.linspace(0, points - 1, n), np.arange(points), knots)
    return 1.0 + amount * curve


def normalise_peak(x, peak=1.0):
    top = np.max(np.abs(x))
    return x if top == 0 else x * (peak / top)


def note_hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12.0)


def overlay(*signals):
    """Sum of signals of different lengths, all starting together."""
    n = max(len(s) for s in signals)
    out = np.zeros((n,) + signals[0].shape[1:])
    for s in signals:
        out[: len(s)] += s
    return out
