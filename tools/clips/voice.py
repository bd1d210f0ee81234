"""Human-like voices: an additive source-filter voice (pitch contour through vowel formants, with
breath), laughter, crying and calls built on it, and Mandarin speech from espeak-ng."""

import subprocess

import numpy as np

import dsp

VOWELS = {  # adult male formants (Hz)
    "a": (730, 1090, 2440, 3400), "e": (530, 1840, 2480, 3500), "i": (270, 2290, 3010, 3700),
    "o": (570, 840, 2410, 3300), "u": (300, 870, 2240, 3300), "@": (500, 1500, 2500, 3500),
    "ae": (660, 1720, 2410, 3400), "m": (250, 1200, 2300, 3300),
}
BANDWIDTHS = (90, 110, 170, 250)
FORMANT_GAINS = (1.0, 0.7, 0.35, 0.2)


def formant_track(vowels, n, scale):
    """Per-sample formant frequencies gliding through a list of (fraction of the sound, vowel)."""
    if isinstance(vowels, str):
        vowels = [(0.0, vowels)]
    pos = np.array([p for p, _ in vowels] + [1.0])
    tracks = []
    for j in range(4):
        values = [VOWELS[v][j] * scale for _, v in vowels]
        values.append(values[-1])
        tracks.append(np.interp(np.linspace(0, 1, n), pos, values))
    return tracks


def voice(f0, amp, rate, vowels="a", scale=1.0, breath=0.08, rng=None, rough=0.0, tilt=1.0):
    """Voiced sound with pitch contour f0 (Hz per sample) and amplitude amp, through formants."""
    n = len(f0)
    rng = rng or np.random.default_rng(0)
    if rough:
        f0 = f0 * dsp.jitter(n, rate, rough, 60.0, rng)
    tracks = formant_track(vowels, n, scale)
    ph = dsp.phase(f0, rate)
    top = int(min(80, rate * 0.45 / max(50.0, float(np.min(f0)))))
    out = np.zeros(n)
    for k in range(1, top + 1):
        fk = k * f0
        # formant peaks over a gently falling floor, as the vocal tract passes some of everything
        gain = 0.04 * np.minimum(1.0, 1500.0 * scale / fk)
        for track, width, g in zip(tracks, BANDWIDTHS, FORMANT_GAINS):
            gain += g * dsp.resonance(fk, track, width * scale)
        gain += 0.08 * dsp.resonance(fk, 4500.0 * scale, 900.0)
        gain *= (fk < rate * 0.45) / k ** (0.5 * tilt)
        out += gain * np.sin(k * ph + (k * 0.7 if rough else 0.0))
    if rough:
        out *= 1.0 + 0.5 * rough * dsp.sine(f0 * 0.5, rate)
    mid = tracks[0][n // 2], tracks[1][n // 2], tracks[2][n // 2]
    noise = dsp.peaks(dsp.white(n, rng), rate, [(mid[0], 200, 1), (mid[1], 300, 0.8), (mid[2], 500, 0.5)])
    noise /= np.std(noise) + 1e-9
    out /= np.std(out) + 1e-9
    return amp * (out + breath * noise)


def breath_noise(n, rate, rng, vowel="@", scale=1.0):
    f = VOWELS[vowel]
    noise = dsp.peaks(dsp.white(n, rng), rate,
                      [(f[0] * scale, 300, 0.6), (f[1] * scale, 400, 1.0), (f[2] * scale, 600, 0.7)])
    return noise / (np.std(noise) + 1e-9)


def laugh(rate, rng, f0=130.0, syllables=6, vowel="a", scale=1.0, pace=0.2, rough=0.02,
          breath=0.25, end_inhale=True):
    """One bout of "ha-ha-ha": aspirated syllables, falling in pitch and strength."""
    total = 0.0
    plan = []
    for i in range(syllables):
        voiced = pace * rng.uniform(0.5, 0.7)
        gap = pace - voiced
        plan.append((total, voiced, gap, i))
        total += voiced + gap
    inhale = 0.5 if end_inhale else 0.0
    n = dsp.samples(total + inhale + 0.1, rate)
    f = np.full(n, f0)
    amp_v = np.zeros(n)
    amp_h = np.zeros(n)
    t = np.arange(n) / rate
    for start, voiced, gap, i in plan:
        progress = i / max(1, syllables - 1)
        level = 1.0 - 0.5 * progress
        pitch = f0 * (1.25 - 0.35 * progress) * rng.uniform(0.95, 1.05)
        s0, s1 = start + 0.03, start + 0.03 + voiced
        inside = (t >= s0) & (t < s1)
        local = (t[inside] - s0) / voiced
        amp_v[inside] = level * np.sin(np.pi * local) ** 0.7
        f[inside] = pitch * (1.05 - 0.15 * local)
        h = (t >= start) & (t < s0 + 0.02)
        amp_h[h] = level * 0.6 * np.sin(np.pi * (t[h] - start) / (s0 + 0.02 - start))
    sig = voice(f, amp_v, rate, vowel, scale, breath, rng, rough)
    sig += 0.35 * amp_h * breath_noise(n, rate, rng, vowel, scale)
    if end_inhale:
        s = dsp.samples(total + 0.05, rate)
        m = n - s
        sig[s:] += 0.25 * np.sin(np.linspace(0, np.pi, m)) * breath_noise(m, rate, rng, "i", scale)
    return sig


def cry(rate, rng, seconds, f0=420.0, scale=1.3, rough=0.03, sob=True):
    """Crying: long "waa" calls with vibrato, sobbing catches and gasping inhales between them."""
    canvas = np.zeros(dsp.samples(seconds, rate))
    at = 0.1
    while at < seconds - 0.6:
        length = rng.uniform(0.7, 1.4)
        n = dsp.samples(length, rate)
        t = np.arange(n) / rate
        contour = f0 * (1.0 + 0.18 * np.sin(np.pi * np.minimum(t / length * 1.3, 1.0))) * rng.uniform(0.9, 1.1)
        contour *= 1 + 0.02 * np.sin(2 * np.pi * 6.5 * t)
        amp = np.minimum(1, t / 0.06) * np.minimum(1, (length - t) / 0.2) ** 1.5
        if sob:
            catch = np.clip((np.sin(2 * np.pi * rng.uniform(3, 5) * t) - 0.4) / 0.5, 0, 1)
            amp *= 1 - 0.45 * catch ** 2
        call = voice(contour, amp, rate, [(0, "u"), (0.15, "a"), (0.8, "ae")], scale, 0.15, rng, rough)
        _mix(canvas, call, at, rate)
        at += length + 0.05
        gasp = rng.uniform(0.25, 0.45)
        m = dsp.samples(gasp, rate)
        g = breath_noise(m, rate, rng, "i", scale) * np.sin(np.linspace(0, np.pi, m)) * 0.3
        squeal = voice(np.linspace(f0 * 1.4, f0 * 1.8, m), np.sin(np.linspace(0, np.pi, m)) ** 2 * 0.25,
                       rate, "i", scale, 0.5, rng)
        _mix(canvas, g + squeal, at, rate)
        at += gasp + rng.uniform(0.02, 0.15)
    return canvas


def call(rate, rng, seconds, f0_points, vowels, scale=1.0, rough=0.0, breath=0.1, vibrato=0.0, tilt=1.0):
    """A single held call (shout, scream, howl): pitch through (time fraction, Hz) points."""
    n = dsp.samples(seconds, rate)
    x = np.linspace(0, 1, n)
    f = np.interp(x, [p for p, _ in f0_points], [h for _, h in f0_points])
    if vibrato:
        f = f * (1 + vibrato * np.sin(2 * np.pi * 5.5 * np.arange(n) / rate))
    amp = np.minimum(1, x / 0.05) * np.minimum(1, (1 - x) / 0.2)
    return voice(f, amp, rate, vowels, scale, breath, rng, rough, tilt)


def _mix(canvas, sig, at, rate):
    s = dsp.samples(at, rate)
    e = min(len(canvas), s + len(sig))
    if e > s:
        canvas[s:e] += sig[: e - s]


def speak(text, rate, pitch=50, speed=150, variant=None, gap=None):
    """Mandarin speech from espeak-ng, resampled to the clip's rate."""
    name = "cmn-latn-pinyin" + (f"+{variant}" if variant else "")
    cmd = ["espeak-ng", "-v", name, "-p", str(pitch), "-s", str(speed), "--stdout"]
    if gap:
        cmd += ["-g", str(gap)]
    wav = subprocess.run(cmd + [text], capture_output=True, check=True).stdout
    raw = subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-e", "float", "-b", "32", "-c", "1",
                          "-r", str(rate), "-"], input=wav, capture_output=True, check=True).stdout
    sig = np.frombuffer(raw, dtype="<f4").astype(float)
    nz = np.nonzero(np.abs(sig) > 1e-4)[0]
    return sig[nz[0]:nz[-1] + 1] if len(nz) else sig
