"""A small synthesiser and sequencer for the intro and entrance pieces: plucks, pads, brass,
leads, bass and drums, placed on a beat grid."""

import numpy as np

import dsp


def _env(n, rate, attack, release):
    t = np.arange(n) / rate
    a = np.minimum(1, t / max(attack, 1e-4))
    r = np.minimum(1, (n / rate - t) / max(release, 1e-4))
    return a * np.clip(r, 0, 1)


def pluck(freq, seconds, rate, bright=0.6, decay=1.2):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    out = np.zeros(n)
    for k in range(1, 30):
        if k * freq > rate * 0.45:
            break
        out += bright ** (k - 1) / k * np.sin(2 * np.pi * k * freq * t) * np.exp(-t * k * 1.5 / decay)
    return out * np.minimum(1, t / 0.002) * _env(n, rate, 0.001, 0.03)


def pad(freq, seconds, rate, attack=0.4, release=0.8, bright=0.5, detune=0.006):
    n = dsp.samples(seconds, rate)
    out = np.zeros(n)
    for d in (-detune, 0.0, detune):
        out += dsp.saw(freq * (1 + d), rate, n, bright)
    return out / 3 * _env(n, rate, attack, release)


def brass(freq, seconds, rate, attack=0.06, release=0.15):
    """Saw whose upper harmonics open with the attack, like a brass section."""
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    bright = 0.35 + 0.45 * np.minimum(1, t / (attack * 2)) * np.exp(-t / 1.5) + 0.15
    ph = dsp.phase(np.full(n, freq) * (1 + 0.004 * np.sin(2 * np.pi * 5 * t)), rate)
    out = np.zeros(n)
    for k in range(1, 40):
        if k * freq > rate * 0.45:
            break
        out += bright ** (k - 1) / k * np.sin(k * ph)
    return out * _env(n, rate, attack, release)


def lead(freq, seconds, rate, vibrato=0.01, bright=0.7, square=False):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = np.full(n, freq) * (1 + vibrato * np.minimum(1, t / 0.3) * np.sin(2 * np.pi * 5.5 * t))
    wave = dsp.square(f, rate, None, bright) if square else dsp.saw(f, rate, None, bright)
    return wave * _env(n, rate, 0.015, 0.08)


def reed(freq, seconds, rate, vibrato=0.02):
    """Nasal double-reed lead: bright harmonics through a narrow nose-like formant."""
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = np.full(n, freq) * (1 + vibrato * np.minimum(1, t / 0.15) * np.sin(2 * np.pi * 6 * t))
    ph = dsp.phase(f, rate)
    out = np.zeros(n)
    for k in range(1, 40):
        fk = k * freq
        if fk > rate * 0.45:
            break
        g = 0.3 / k ** 0.3 + dsp.resonance(fk, 1400, 600) + 0.6 * dsp.resonance(fk, 2800, 900)
        out += g * np.sin(k * ph)
    return out / 6 * _env(n, rate, 0.02, 0.05)


def bass(freq, seconds, rate):
    n = dsp.samples(seconds, rate)
    return (dsp.harmonic(freq, rate, [1, 0.5, 0.25, 0.12, 0.06], n)
            * _env(n, rate, 0.005, 0.05) * (0.6 + 0.4 * dsp.decay(n, rate, 1.5)))


def bell(freq, seconds, rate):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    out = np.zeros(n)
    for ratio, amp, life in ((1, 1, 1.0), (2.01, 0.5, 0.6), (3.02, 0.3, 0.4), (4.23, 0.2, 0.25), (5.4, 0.1, 0.2)):
        if freq * ratio < rate * 0.45:
            out += amp * np.sin(2 * np.pi * freq * ratio * t) * np.exp(-t * 4 / (life * seconds))
    return out * np.minimum(1, t / 0.002)


def kick(rate, seconds=0.35):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    f = 45 + 110 * np.exp(-t / 0.03)
    return np.sin(dsp.phase(f, rate)) * np.exp(-t / 0.12) * np.minimum(1, t / 0.001)


def snare(rate, rng, seconds=0.25):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    noise = dsp.bandpass(dsp.white(n, rng), rate, 1500, 7000, 1) * np.exp(-t / 0.06)
    tone = np.sin(2 * np.pi * 190 * t) * np.exp(-t / 0.04)
    return 0.8 * noise / (np.max(np.abs(noise)) + 1e-9) + 0.5 * tone


def hat(rate, rng, seconds=0.06, open_hat=False):
    n = dsp.samples(0.3 if open_hat else seconds, rate)
    t = np.arange(n) / rate
    noise = dsp.highpass(dsp.white(n, rng), rate, min(7000, rate * 0.35), 2)
    return noise / (np.max(np.abs(noise)) + 1e-9) * np.exp(-t / (0.1 if open_hat else 0.015))


def timpani(freq, rate, seconds=1.5):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    out = sum(a * np.sin(2 * np.pi * freq * r * t) * np.exp(-t / d)
              for r, a, d in ((1, 1, 0.6), (1.5, 0.5, 0.4), (1.99, 0.3, 0.3), (2.44, 0.2, 0.2)))
    return out * np.minimum(1, t / 0.003)


def crash(rate, rng, seconds=2.0):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    noise = dsp.highpass(dsp.white(n, rng), rate, 3000, 1)
    return noise / (np.max(np.abs(noise)) + 1e-9) * np.exp(-t / (seconds / 3))


def woodblock(rate, freq=900.0):
    n = dsp.samples(0.12, rate)
    t = np.arange(n) / rate
    return (np.sin(2 * np.pi * freq * t) + 0.4 * np.sin(2 * np.pi * freq * 2.7 * t)) * np.exp(-t / 0.02)


def gong_hit(rate, rng, freq=180.0, seconds=3.0, bend=0.0):
    n = dsp.samples(seconds, rate)
    t = np.arange(n) / rate
    out = np.zeros(n)
    for ratio in (1.0, 1.52, 2.07, 2.61, 3.3, 4.1, 5.2, 6.4, 7.9):
        f = freq * ratio * (1 + bend * (1 - np.exp(-t / 0.4)))
        if ratio * freq < rate * 0.45:
            out += rng.uniform(0.3, 1.0) / ratio ** 0.6 * np.sin(dsp.phase(f, rate)) * np.exp(
                -t / (seconds * rng.uniform(0.2, 0.45)))
    strike = dsp.lowpass(dsp.white(n, rng), rate, 3000) * np.exp(-t / 0.03)
    return out + 0.3 * strike / (np.max(np.abs(strike)) + 1e-9)


class Sequencer:
    """Places instrument notes on a beat grid of a given tempo."""

    def __init__(self, seconds, rate, rng, bpm):
        self.canvas = dsp.Canvas(seconds, rate, 2, rng)
        self.rate = rate
        self.rng = rng
        self.beat = 60.0 / bpm

    def at(self, beat):
        return beat * self.beat

    def note(self, beat, signal, gain=1.0, pan=0.0):
        self.canvas.add(signal, self.at(beat), gain, pan)

    def chord(self, beat, beats, midis, instrument=pad, gain=0.3, spread=0.6, **kw):
        for i, m in enumerate(midis):
            p = spread * (i / max(1, len(midis) - 1) * 2 - 1)
            self.note(beat, instrument(dsp.note_hz(m), beats * self.beat, self.rate, **kw), gain, p)

    def melody(self, start, notes, instrument, gain=0.4, pan=0.0, **kw):
        """notes: (midi or None for a rest, length in beats)."""
        beat = start
        for midi, length in notes:
            if midi is not None:
                self.note(beat, instrument(dsp.note_hz(midi), length * self.beat * 0.95, self.rate, **kw),
                          gain, pan)
            beat += length
        return beat

    def drums(self, start, bars, pattern, gains=None):
        """pattern: dict of drum name to a 16-step string ('x' hit, '.' rest) per 4/4 bar."""
        gains = gains or {}
        for bar in range(bars):
            for name, steps in pattern.items():
                for i, c in enumerate(steps):
                    if c != "x":
                        continue
                    beat = start + bar * 4 + i / 4
                    if name == "kick":
                        sig = kick(self.rate)
                    elif name == "snare":
                        sig = snare(self.rate, self.rng)
                    elif name == "hat":
                        sig = hat(self.rate, self.rng)
                    elif name == "open":
                        sig = hat(self.rate, self.rng, open_hat=True)
                    elif name == "block":
                        sig = woodblock(self.rate)
                    else:
                        raise ValueError(name)
                    self.note(beat, sig, gains.get(name, 0.5), {"hat": 0.3, "open": -0.3}.get(name, 0.0))

    def result(self, room=1.2, mix=0.18):
        wet = dsp.reverb(self.canvas.buf, self.rate, room, mix, self.rng)
        return wet[: self.canvas.n]
